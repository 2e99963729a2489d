// SPDX-License-Identifier: Apache-2.0
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "cli.h"
#include "jamplayer/jamplayer.h"
#include "orvanto/device/device.h"
#include "orvanto/support/support.h"

namespace fs = std::filesystem;

namespace cli {

namespace {

// The document of one command, with the console as frame and prompts, and
// the table view that builds New's rows.
struct Session {
    CConsoleFrame frame;
    CConsolePrompts prompts;
    COrvantoDoc doc{frame, prompts};
    CChainTableView view{doc};
};

bool ParseNumber(const std::string& text, int nLow, int nHigh, int& value) {
    std::size_t nUsed = 0;
    try {
        value = std::stoi(text, &nUsed);
    } catch (const std::exception&) {
        return false;
    }
    return nUsed == text.size() && value >= nLow && value <= nHigh;
}

bool Save(Session& session) {
    return session.doc.OnFileSave();
}

// "did you mean A or B?" after a wrong name; "" when nothing is near.
std::string Suggest(const std::string& name, const std::vector<std::string>& candidates) {
    const std::vector<std::string> nearest = NearestNames(name, candidates);
    if (nearest.empty()) return {};
    std::string names;
    for (std::size_t i = 0; i < nearest.size(); ++i)
        names += (i == 0 ? "" : i + 1 == nearest.size() ? " or " : ", ") + nearest[i];
    return "; " + FormatString(text::kDidYouMean, {names});
}

std::vector<std::string> NamesOf(const CDeviceArray& devices) {
    std::vector<std::string> names;
    for (const auto& entry : devices) names.push_back(entry->m_strName);
    return names;
}

std::vector<std::string> AllDeviceNames(const COrvantoDoc& doc) {
    std::vector<std::string> names = NamesOf(doc.GetMakerDevices());
    for (const auto* devices : {&doc.GetVexarDevices(), &doc.GetOtherDevices()})
        for (std::string& name : NamesOf(*devices)) names.push_back(std::move(name));
    return names;
}

// The operation list of a known device, as Compose chooses it.
const COperationArray& OperationsOf(const COrvantoDoc& doc, const std::string& device) {
    if (doc.IsMakerDevice(device)) return doc.GetMakerOperations();
    if (doc.IsVexarDevice(device)) return doc.GetVexarOperations();
    return doc.GetOtherOperations();
}

int ArgumentError(const std::string& text) {
    std::cerr << kProgram << ": " << text << '\n';
    return kUsage;
}

}  // namespace

std::string Absolute(const std::string& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    return ec ? path : absolute.lexically_normal().string();
}

bool ExpectPositional(const std::string& command, const Arguments& args, std::initializer_list<const char*> names,
                      int& nStatus) {
    if (args.positional.size() == names.size()) return true;
    if (args.positional.size() < names.size())
        nStatus = UsageError(command, FormatString(text::kMissingArgument, {names.begin()[args.positional.size()]}));
    else
        nStatus = UsageError(command, FormatString(text::kUnexpectedArgument, {args.positional[names.size()]}));
    return false;
}

bool OpenChain(COrvantoDoc& doc, const std::string& path) {
    return doc.OnFileOpen(Absolute(path));
}

std::vector<std::string> NearestNames(const std::string& name, const std::vector<std::string>& candidates) {
    auto lower = [](std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    const std::string a = lower(name);
    std::vector<std::pair<std::size_t, std::string>> scored;
    for (const std::string& candidate : candidates) {
        const std::string b = lower(candidate);
        // Edit distance, one row at a time.
        std::vector<std::size_t> row(b.size() + 1);
        for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
        for (std::size_t i = 1; i <= a.size(); ++i) {
            std::size_t diagonal = row[0];
            row[0] = i;
            for (std::size_t j = 1; j <= b.size(); ++j) {
                const std::size_t above = row[j];
                row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
                diagonal = above;
            }
        }
        const std::size_t nDistance = row[b.size()];
        if (nDistance <= std::max<std::size_t>(2, b.size() / 3)) scored.emplace_back(nDistance, candidate);
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<std::string> out;
    for (const auto& [nDistance, candidate] : scored) {
        if (out.size() == 3 || nDistance > scored.front().first) break;
        if (std::find(out.begin(), out.end(), candidate) == out.end()) out.push_back(candidate);
    }
    return out;
}

int RunNew(const Arguments& args) {
    int nStatus = kOk;
    if (!ExpectPositional("new", args, {"CHAIN.zel"}, nStatus)) return nStatus;
    const std::string* devices = args.Find("--devices");
    if (!devices) return UsageError("new", "--devices N is required");
    int nDevices = 0;
    if (!ParseNumber(*devices, 1, 128, nDevices)) return UsageError("new", "--devices takes a number from 1 to 128");
    std::string path = Absolute(args.positional[0]);
    orv::NewChainValues values{nDevices, GetFileNameOfPath(path), GetDirectoryOfPath(path)};
    if (values.strWorkDir.empty()) values.strWorkDir = "/";
    Session session;
    // The dialog's own checks run as they would on OK.
    if (!CheckNewChainValues(values, session.prompts)) return kFailed;
    session.prompts.newChainAnswers.push_back(values);
    // Standard output shows what the output view shows: nothing on success.
    return session.doc.OnFileNew() && !session.doc.GetPathName().empty() ? kOk : kFailed;
}

int RunSet(const Arguments& args) {
    int nStatus = kOk;
    if (!ExpectPositional("set", args, {"CHAIN.zel", "ROW"}, nStatus)) return nStatus;
    const std::string* device = args.Find("--device");
    const std::string* operation = args.Find("--operation");
    const std::string* file = args.Find("--file");
    if (!device || !operation) return UsageError("set", "--device and --operation are required");
    int nRow = 0;
    if (!ParseNumber(args.positional[1], 1, static_cast<int>(orv::CChainTable::kMaxRows), nRow))
        return UsageError(
            "set", FormatString(text::kBadRow, {args.positional[1], std::to_string(orv::CChainTable::kMaxRows)}));
    // A relative JEDEC path means the caller's directory; Open moves to the chain's.
    const std::string strFile = (file && !file->empty()) ? Absolute(*file) : std::string();
    Session session;
    COrvantoDoc& doc = session.doc;
    if (!OpenChain(doc, args.positional[0])) return kFailed;
    orv::CChainTable& table = doc.EnsureParam();
    if (nRow > table.GetRowCount())
        return ArgumentError(
            FormatString(text::kNoSuchRow, {std::to_string(table.GetRowCount()), std::to_string(nRow)}));
    // The row must pass Compose's checks: a known device, one of its
    // operations, and the file that operation needs.
    if (!doc.IsKnownDevice(*device))
        return ArgumentError(FormatString(text::kBadDevice, {*device}) + Suggest(*device, AllDeviceNames(doc)));
    const COperationArray& operations = OperationsOf(doc, *device);
    if (!COrvantoDoc::IsOperationSupported(*operation, operations)) {
        std::vector<std::string> names;
        for (const auto& entry : operations) names.push_back(entry->m_strName);
        return ArgumentError(FormatString(text::kBadOperation, {*operation, *device}) + Suggest(*operation, names));
    }
    const bool bFileRequired =
        (doc.IsMakerDevice(*device) && COrvantoDoc::IsFileRequired(*operation, doc.GetMakerOperations()) != 0) ||
        (doc.IsVexarDevice(*device) && COrvantoDoc::IsFileRequired(*operation, doc.GetVexarOperations()) != 0);
    if (bFileRequired && strFile.empty()) return ArgumentError(FormatString(text::kFileRequired, {*operation}));
    if (bFileRequired && !EqualsNoCase(*operation, COrvantoDoc::kReadDevice) && !PathExists(strFile))
        return ArgumentError(FormatString(text::kFileMissing, {*file}));
    if (!bFileRequired && !strFile.empty())
        std::cerr << kProgram << ": " << FormatString(text::kFileNotRequired, {*operation}) << '\n';
    table.SetValue(nRow, orv::CChainTable::kColumnDevice, *device);
    table.SetValue(nRow, orv::CChainTable::kColumnOperation, *operation);
    table.SetValue(nRow, orv::CChainTable::kColumnFile, doc.StoredFilePath(strFile));
    doc.SetModifiedFlag();
    return Save(session) ? kOk : kFailed;
}

int RunOptions(const Arguments& args) {
    int nStatus = kOk;
    if (!ExpectPositional("options", args, {"CHAIN.zel"}, nStatus)) return nStatus;
    int nCompress = -1;
    int nAte = -1;
    int nConcurrent = -1;
    if (const std::string* v = args.Find("--compress"); v && !ParseNumber(*v, 0, 1, nCompress))
        return UsageError("options", "--compress takes 0 or 1");
    if (const std::string* v = args.Find("--ate"); v && !ParseNumber(*v, 0, 1, nAte))
        return UsageError("options", "--ate takes 0 or 1");
    if (const std::string* v = args.Find("--concurrent"); v && !ParseNumber(*v, 1, 5, nConcurrent))
        return UsageError("options", "--concurrent takes a number from 1 to 5");
    Session session;
    if (!OpenChain(session.doc, args.positional[0])) return kFailed;
    COrvantoDoc& doc = session.doc;
    if (nCompress >= 0 && nCompress != doc.GetCompress()) doc.OnJamDataCompression();
    if (nAte >= 0 && nAte != doc.GetAteMode()) doc.OnAteJamFileGeneration();
    if (nConcurrent >= 0) {
        session.prompts.concurrencyAnswers.push_back(nConcurrent);
        doc.OnVexarConcurrentProgramming();
    }
    // The option commands do not mark the chain modified; the command saves anyway.
    return Save(session) ? kOk : kFailed;
}

int RunShow(const Arguments& args) {
    int nStatus = kOk;
    if (!ExpectPositional("show", args, {"CHAIN.zel"}, nStatus)) return nStatus;
    Session session;
    if (!OpenChain(session.doc, args.positional[0])) return kFailed;
    const COrvantoDoc& doc = session.doc;
    const orv::CChainTable& table = *doc.GetParam();
    std::cout << FormatString(text::kShowChain, {doc.GetPathName()}) << '\n';
    for (int i = 1; i <= table.GetRowCount(); ++i)
        std::cout << FormatString(text::kShowRow, {Num(i), table.GetValue(i, orv::CChainTable::kColumnDevice),
                                                   table.GetValue(i, orv::CChainTable::kColumnOperation),
                                                   table.GetValue(i, orv::CChainTable::kColumnFile)})
                  << '\n';
    std::cout << FormatString(text::kShowCompression, {doc.GetCompress() ? text::kOn : text::kOff}) << '\n'
              << FormatString(text::kShowAte, {doc.GetAteMode() ? text::kOn : text::kOff}) << '\n'
              << FormatString(text::kShowConcurrent, {Num(doc.GetConcurrent())}) << '\n';
    return kOk;
}

int RunCompose(const Arguments& args) {
    int nStatus = kOk;
    if (!ExpectPositional("compose", args, {"CHAIN.zel"}, nStatus)) return nStatus;
    Session session;
    if (!OpenChain(session.doc, args.positional[0])) return kFailed;
    interrupts::WatchComposeOf(session.doc.GetWorkDir(), session.doc.GetChainName());
    int nSvf = 0;
    if (const std::string* v = args.Find("--svf"); v && !ParseNumber(*v, 0, 1, nSvf))
        return UsageError("compose", "--svf takes 0 or 1");
    if (!session.doc.OnCompose()) return kFailed;
    if (nSvf == 0 || !session.doc.GetAteMode()) return kOk;
    // Each ATE program (a Norrin row's, or a Vexar row's in ATE mode) also as CHAIN_DevN.svf.
    const orv::CChainTable& table = *session.doc.GetParam();
    bool bAll = true;
    for (int i = 1; i <= table.GetRowCount(); ++i) {
        const std::string strDevice = table.GetValue(i, orv::CChainTable::kColumnDevice);
        if (EqualsNoCase(table.GetValue(i, orv::CChainTable::kColumnOperation), COrvantoDoc::kBypassDevice)) continue;
        if (!session.doc.IsMakerDevice(strDevice) && !session.doc.IsVexarDevice(strDevice)) continue;
        const fs::path base =
            fs::path(session.doc.GetWorkDir()) / (session.doc.GetChainName() + "_Dev" + std::to_string(i));
        std::string strError;
        if (jamplayer::writeSvfFile(base.string() + ".jam", base.string() + ".svf", strError)) {
            std::cout << "SVF: " << base.filename().string() << ".svf\n";
        } else {
            std::cout << "SVF: " << strError << '\n';
            bAll = false;
        }
    }
    return bAll ? kOk : kFailed;
}

int RunJedec(const Arguments& args) {
    int nStatus = kOk;
    if (!ExpectPositional("jedec", args, {"FILE.jed"}, nStatus)) return nStatus;
    CJedecFile jedec;
    if (!jedec.ReadFile(args.positional[0])) {
        // An error on standard error, naming the file (the reader's text names the line where it knows it).
        const std::string& strError = jedec.GetError();
        std::cerr << kProgram << ": "
                  << (strError.find(args.positional[0]) == std::string::npos ? args.positional[0] + ": " : "")
                  << strError << '\n';
        return kFailed;
    }
    for (const auto& [key, value] : jedec.GetProperties()) std::cout << key << ": " << value << '\n';
    std::ostringstream checksum;
    checksum << std::uppercase << std::hex << std::setw(4) << std::setfill('0')
             << jedec.ComputeChecksum(jedec.GetFuseCount());
    std::cout << FormatString(text::kFuses, {Num(jedec.GetFuseCount())}) << '\n'
              << FormatString(text::kFuseChecksum, {checksum.str()}) << '\n';
    return kOk;
}

int RunDevice(const Arguments& args) {
    if (args.positional.empty()) return UsageError("device", FormatString(text::kMissingArgument, {"NAME"}));
    const std::string* bits = args.Find("--bits");
    std::string strBitsOut;
    bool bBinary = false;
    if (bits) {
        // --bits takes the form and the output file.
        if (*bits != "text" && *bits != "binary") return UsageError("device", text::kBitsForm);
        bBinary = *bits == "binary";
        if (args.positional.size() < 2) return UsageError("device", text::kBitsOut);
        if (args.positional.size() > 2)
            return UsageError("device", FormatString(text::kUnexpectedArgument, {args.positional[2]}));
        strBitsOut = Absolute(args.positional[1]);
    } else if (args.positional.size() != 1) {
        return UsageError("device", FormatString(text::kUnexpectedArgument, {args.positional[1]}));
    }
    const std::string* jedec = args.Find("--jedec");
    const std::string& name = args.positional[0];
    Session session;
    session.doc.LoadCatalogues();
    if (!session.doc.IsKnownDevice(name)) {
        std::cerr << kProgram << ": " << FormatString(text::kNoCatalogue, {name})
                  << Suggest(name, AllDeviceNames(session.doc)) << '\n';
        return kFailed;
    }
    if (!session.doc.IsMakerDevice(name)) {
        // Vexar and other makers' devices have no description file: Compose
        // never loads them (Plessor programs the Vexar ones).
        const bool bVexar = session.doc.IsVexarDevice(name);
        std::cout << FormatString(text::kDeviceName, {name}) << '\n'
                  << FormatString(text::kNoDescription, {name, bVexar ? text::kAVexarDevice : text::kAnOtherDevice})
                  << '\n'
                  << FormatString(text::kInstructionLength, {Num(session.doc.FindInstructionLength(name))}) << '\n';
        return kOk;
    }
    CDevice device;
    if (!device.Initialize(name, jedec ? *jedec : std::string(), session.doc.FindDdfFile(name))) {
        std::cerr << kProgram << ": " << device.GetError() << '\n';
        return kFailed;
    }
    std::cout << FormatString(text::kDeviceName, {name}) << '\n'
              << FormatString(text::kAddrLength, {Num(device.GetAddrLength())}) << '\n'
              << FormatString(text::kDataLength, {Num(device.GetDataLength())}) << '\n'
              << FormatString(text::kBlankBit, {Num(device.GetBlankBit())}) << '\n'
              << FormatString(text::kInstructionLength, {Num(device.GetInstructionLength())}) << '\n'
              << FormatString(text::kJedFuses, {Num(device.GetJedFuses())}) << '\n'
              << FormatString(text::kJedLastAddr, {Num(device.GetJedLastAddr())}) << '\n'
              << FormatString(text::kPalAddrLocs, {Num(device.GetPalAddrLocs())}) << '\n'
              << FormatString(text::kDataXoverPoint, {Num(device.GetDataXoverPoint())}) << '\n';
    for (const auto& [instruction, code] : device.GetInstructions())
        std::cout << FormatString(text::kInstruction, {instruction, code}) << '\n';
    for (const auto& reg : device.GetRegisters())
        std::cout << FormatString(text::kRegister, {reg->m_strName, Num(reg->m_nLength)}) << '\n';
    for (const auto& label : device.GetLabels()) {
        std::cout << FormatString(text::kLabel, {label->GetName(), Num(label->GetBitCount())});
        for (const CBitRange& range : label->GetRanges())
            std::cout << FormatString(text::kLabelRange, {Num(range.m_nD1), Num(range.m_nD2), Num(range.m_nA)});
        std::cout << '\n';
    }
    if (!bits) return kOk;
    bool bWritten = false;
    std::string strError;
    if (bBinary) {
        bWritten = device.WriteDataArrayBinary(strBitsOut);
    } else {
        std::ostringstream text;
        bWritten = device.WriteDataArray(text) && orv::WriteFileAtomically(strBitsOut, text.str(), strError);
    }
    if (!bWritten) {
        std::cerr << kProgram << ": " << FormatString(text::kCannotWriteBits, {strBitsOut, strError}) << '\n';
        return kFailed;
    }
    std::cout << FormatString(text::kBitsWritten, {strBitsOut}) << '\n';
    return kOk;
}

int RunDevices(const Arguments& args) {
    int nStatus = kOk;
    if (!ExpectPositional("devices", args, {}, nStatus)) return nStatus;
    Session session;
    COrvantoDoc& doc = session.doc;
    doc.LoadCatalogues();
    const std::pair<const CDeviceArray*, const char*> kLists[] = {{&doc.GetMakerDevices(), text::kKindNorrin},
                                                                  {&doc.GetVexarDevices(), text::kKindVexar},
                                                                  {&doc.GetOtherDevices(), text::kKindOther}};
    std::size_t nWidth = 0;
    for (const auto& [devices, kind] : kLists)
        for (const auto& entry : *devices) nWidth = std::max(nWidth, entry->m_strName.size());
    for (const auto& [devices, kind] : kLists)
        for (const auto& entry : *devices)
            std::cout << std::left << std::setw(static_cast<int>(nWidth + 2)) << entry->m_strName << std::setw(8)
                      << kind << "IR " << entry->m_nInstructionLength << '\n';
    return kOk;
}

int RunOperations(const Arguments& args) {
    int nStatus = kOk;
    if (!ExpectPositional("operations", args, {"DEVICE"}, nStatus)) return nStatus;
    const std::string& name = args.positional[0];
    Session session;
    COrvantoDoc& doc = session.doc;
    doc.LoadCatalogues();
    if (!doc.IsKnownDevice(name))
        return ArgumentError(FormatString(text::kNoCatalogue, {name}) + Suggest(name, AllDeviceNames(doc)));
    const bool bFiles = doc.IsMakerDevice(name) || doc.IsVexarDevice(name);
    for (const auto& entry : OperationsOf(doc, name))
        std::cout << entry->m_strName << (bFiles && entry->m_nFileRequired != 0 ? text::kNeedsFile : "") << '\n';
    return kOk;
}

}  // namespace cli
