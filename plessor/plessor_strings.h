// SPDX-License-Identifier: Apache-2.0
// The console programmer's user-visible texts (defined in plessor_strings.cpp)
// and the formatter that fills them in.
#pragma once

#include <cstdio>
#include <string>

namespace plessor::text {

// Configuration file
extern const char* const kError007;
extern const char* const kError023;
extern const char* const kError024;
extern const char* const kError025;
extern const char* const kError026;
extern const char* const kError027;
extern const char* const kError028;
extern const char* const kError029;
extern const char* const kError030;
extern const char* const kError031;
extern const char* const kError034;
extern const char* const kBackupRename;

// JEDEC reader
extern const char* const kError050;
extern const char* const kError051;
extern const char* const kError052;
extern const char* const kError053;
extern const char* const kError054;
extern const char* const kError055;
extern const char* const kError056;
extern const char* const kError057;
extern const char* const kError058;
extern const char* const kError059;
extern const char* const kError061;
extern const char* const kError063;
extern const char* const kError065;
extern const char* const kError070;
extern const char* const kError071;
extern const char* const kError072;
extern const char* const kError074;
extern const char* const kUnsupportedField;
extern const char* const kChecksumMismatch;
extern const char* const kKFuseLine;
extern const char* const kUserIdFromJed;

// JEDEC writer
extern const char* const kError076;
extern const char* const kError077;
extern const char* const kError078;
extern const char* const kError079;
extern const char* const kError080;
extern const char* const kError084;
extern const char* const kError085;
extern const char* const kError087;
extern const char* const kError088;
extern const char* const kError092;
extern const char* const kError093;
extern const char* const kError094;
extern const char* const kError095;
extern const char* const kError096;
extern const char* const kHeaderLine;  // "File for %s %s written on %s"
extern const char* const kFusesNote;
extern const char* const kQfField;
extern const char* const kDefaultNote;
extern const char* const kDefaultFields;
extern const char* const kSecurityNote;
extern const char* const kSecurityField;
extern const char* const kSectionNote;
extern const char* const kFuseLineStart;
extern const char* const kFuseLineEnd;
extern const char* const kChecksumField;
extern const char* const kTransmissionChecksum;

// Bitstreams
extern const char* const kError011;
extern const char* const kError040;
extern const char* const kTranslating;

// Command line and run flow
extern const char* const kVersion;  // "2.0a"
extern const char* const kBanner;   // "Plessor Version %s \n"
extern const char* const kNotice;
extern const char* const kUsage[5];
extern const char* const kIllegalHead[3];
extern const char* const kIllegalFirst[4];   // the ending after "/x"-like options
extern const char* const kIllegalSecond[4];  // the ending after x below 1
extern const char* const kIllegalOptions[2];
extern const char* const kError032;
extern const char* const kError033;
extern const char* const kOutOfMemory;
extern const char* const kVppLog;
extern const char* const kLogVersion;
extern const char* const kLogUsage[5];
extern const char* const kStartOperation;
extern const char* const kCommandLine1;
extern const char* const kCommandLine2;
extern const char* const kCommandLine3;
extern const char* const kVppApplied;
extern const char* const kVppEnter;
extern const char* const kDaisyChain;
extern const char* const kDaisyDevice;
extern const char* const kGroupHead;
extern const char* const kGroupDevice;
extern const char* const kGroupNewAlgo;
extern const char* const kEndOfOperation;
extern const char* const kProgramAborted;
extern const char* const kElapsed;
extern const char* const kAbortPhase;  // the end text with the phase name
extern const char* const kCannotOpenHardware;
extern const char* const kCannotCloseHardware;
extern const char* const kNeedTwelveVolt;

// Phase names handed to the end routine
extern const char* const kPhaseConfiguration;
extern const char* const kPhaseCable;
extern const char* const kPhaseBoardScan;
extern const char* const kPhaseSecurity;
extern const char* const kPhaseInitBitstream;
extern const char* const kPhaseBitstreamAddress;
extern const char* const kPhaseBlankVerify;
extern const char* const kPhaseTranslate;
extern const char* const kPhasePattern;
extern const char* const kPhaseCounter;
extern const char* const kPhaseVerifyRead;
extern const char* const kPhaseSecurityProgram;
extern const char* const kPhaseStop;
extern const char* const kPhaseMemory;

// Summary
extern const char* const kSummaryHead;
extern const char* const kSummaryDetailed;
extern const char* const kSummaryDevice;
extern const char* const kCounterLine;
extern const char* const kSummaryD[3];  // success, failure, "Silicon ID = 0x%x"
extern const char* const kSummaryE[2];
extern const char* const kSummaryI[2];
extern const char* const kSummaryN[2];
extern const char* const kSummaryP[6];  // success, failure, file, programming sum, JEDEC sum, new algo
extern const char* const kSummaryR[5];  // success, failure, secured, created file, read sum
extern const char* const kSummaryS[3];  // success, failure, secured
extern const char* const kSummaryU[3];  // success, "User's ID = 0x%x", failure
extern const char* const kSummaryV[5];  // success, failure, secured, file, verify sum (JEDEC sum: kSummaryP[4])

// Operations
extern const char* const kAnnounceBoardScan;
extern const char* const kAnnounceSecurity;
extern const char* const kAnnounceCounterRead;
extern const char* const kAnnounceBackground;
extern const char* const kAnnounceErase;
extern const char* const kAnnounceBlank;
extern const char* const kAnnounceVerifyRead;
extern const char* const kAnnouncePattern;
extern const char* const kAnnounceCounterProgram;
extern const char* const kAnnounceSecurityProgram;
extern const char* const kAnnounceUserId;
extern const char* const kAnnouncePowerOnReset;
extern const char* const kError001;
extern const char* const kError002;
extern const char* const kError003;
extern const char* const kError004;
extern const char* const kBoardScanHint;
extern const char* const kError006;
extern const char* const kError006Hint;
// The line after them that names the parts: expected IDs, configured part, found ID, its part.
extern const char* const kIdMismatchParts;
extern const char* const kSiliconIdHex;
extern const char* const kIdAlternative;
extern const char* const kUnknownPart;  // a silicon ID no part has
extern const char* const kError008;
extern const char* const kError009;
extern const char* const kError010;
extern const char* const kError010Detail;
extern const char* const kCounterWarning;
extern const char* const kBoardScanOk;
extern const char* const kProgressBar;   // the terminal progress line of a walking phase
extern const char* const kProgressText;  // the same without its bar, to measure the room left

// Help and usage errors
extern const char* const kHelp;
extern const char* const kVersionLine;
extern const char* const kUsageBadOption;
extern const char* const kUsageBadCount;
extern const char* const kUsageMissingFile;
extern const char* const kUsageTooMany;
extern const char* const kUsageMissingValue;
extern const char* const kUsageTry;

// Fills a printf-style text from this table.
template <typename... Args>
std::string Format(const char* format, Args... args) {
    int size = std::snprintf(nullptr, 0, format, args...);
    if (size <= 0) return {};
    std::string out(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, args...);
    out.resize(static_cast<std::size_t>(size));
    return out;
}

}  // namespace plessor::text
