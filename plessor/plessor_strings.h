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
extern const char* const kError028;
extern const char* const kError029;
extern const char* const kError030;
extern const char* const kError031;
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
extern const char* const kError059;
extern const char* const kError061;
extern const char* const kError063;
extern const char* const kError065;
extern const char* const kError070;
extern const char* const kError071;
extern const char* const kError072;
extern const char* const kError074;
extern const char* const kUnsupportedField;
extern const char* const kQfMismatch;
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
extern const char* const kHeaderLine;       // "File for %s %s written on %s"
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

// Fills a printf-style text from this table.
template <typename... Args>
std::string Format(const char* format, Args... args)
{
    int size = std::snprintf(nullptr, 0, format, args...);
    if (size <= 0) return {};
    std::string out(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, args...);
    out.resize(static_cast<std::size_t>(size));
    return out;
}

}  // namespace plessor::text
