// SPDX-License-Identifier: Apache-2.0
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "cli.h"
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

std::string Absolute(const std::string& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    return ec ? path : absolute.lexically_normal().string();
}

bool ParseNumber(const std::string& text, int nLow, int nHigh, int& value) {
    std::size_t nUsed = 0;
    try {
        value = std::stoi(text, &nUsed);
    } catch (const std::exception&) {
        return false;
    }
    return nUsed == text.size() && value >= nLow && value <= nHigh;
}

bool ExpectPositional(const std::string& command, const Arguments& args, std::size_t nCount, int& nStatus) {
    if (args.positional.size() == nCount) return true;
    nStatus = UsageError(command, args.positional.size() < nCount ? "missing argument" : "too many arguments");
    return false;
}

bool OpenChain(Session& session, const std::string& path) {
    return session.doc.OnFileOpen(Absolute(path));
}

bool Save(Session& session) {
    return session.doc.OnFileSave();
}

}  // namespace

int RunNew(const Arguments& args) {
    int nStatus = kOk;
    if (!ExpectPositional("new", args, 1, nStatus)) return nStatus;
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
    session.doc.OnFileNew();
    // Standard output shows what the output view shows: nothing on success.
    return session.doc.GetPathName().empty() ? kFailed : kOk;
}

int RunSet(const Arguments& args) {
    int nStatus = kOk;
    if (!ExpectPositional("set", args, 2, nStatus)) return nStatus;
    const std::string* device = args.Find("--device");
    const std::string* operation = args.Find("--operation");
    const std::string* file = args.Find("--file");
    if (!device || !operation) return UsageError("set", "--device and --operation are required");
    int nRow = 0;
    if (!ParseNumber(args.positional[1], 1, static_cast<int>(orv::CChainTable::kMaxRows), nRow))
        return UsageError("set", "ROW must be a row number");
    // A relative JEDEC path means the caller's directory; Open moves to the chain's.
    std::string strFile = (file && !file->empty()) ? Absolute(*file) : std::string();
    Session session;
    if (!OpenChain(session, args.positional[0])) return kFailed;
    orv::CChainTable& table = session.doc.EnsureParam();
    if (nRow > table.GetRowCount()) {
        std::cerr << kProgram << ": the chain has " << table.GetRowCount() << " row(s); there is no row " << nRow
                  << '\n';
        return kFailed;
    }
    table.SetValue(nRow, orv::CChainTable::kColumnDevice, *device);
    table.SetValue(nRow, orv::CChainTable::kColumnOperation, *operation);
    table.SetValue(nRow, orv::CChainTable::kColumnFile, strFile);
    session.doc.SetModifiedFlag();
    return Save(session) ? kOk : kFailed;
}

int RunOptions(const Arguments& args) {
    int nStatus = kOk;
    if (!ExpectPositional("options", args, 1, nStatus)) return nStatus;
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
    if (!OpenChain(session, args.positional[0])) return kFailed;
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
    if (!ExpectPositional("show", args, 1, nStatus)) return nStatus;
    Session session;
    if (!OpenChain(session, args.positional[0])) return kFailed;
    const COrvantoDoc& doc = session.doc;
    const orv::CChainTable& table = *doc.GetParam();
    std::cout << "Chain: " << doc.GetPathName() << '\n';
    for (int i = 1; i <= table.GetRowCount(); ++i)
        std::cout << "Device #" << i << ": " << table.GetValue(i, orv::CChainTable::kColumnDevice) << " | "
                  << table.GetValue(i, orv::CChainTable::kColumnOperation) << " | "
                  << table.GetValue(i, orv::CChainTable::kColumnFile) << '\n';
    std::cout << "Jam Data Compression: " << (doc.GetCompress() ? "on" : "off") << '\n'
              << "ATE Jam File Generation: " << (doc.GetAteMode() ? "on" : "off") << '\n'
              << "Vexar Concurrent Programming: " << doc.GetConcurrent() << '\n';
    return kOk;
}

int RunCompose(const Arguments& args) {
    int nStatus = kOk;
    if (!ExpectPositional("compose", args, 1, nStatus)) return nStatus;
    Session session;
    if (!OpenChain(session, args.positional[0])) return kFailed;
    return session.doc.OnCompose() ? kOk : kFailed;
}

int RunJedec(const Arguments& args) {
    int nStatus = kOk;
    if (!ExpectPositional("jedec", args, 1, nStatus)) return nStatus;
    CJedecFile jedec;
    if (!jedec.ReadFile(args.positional[0])) {
        std::cout << jedec.GetError() << '\n';
        return kFailed;
    }
    for (const auto& [key, value] : jedec.GetProperties()) std::cout << key << ": " << value << '\n';
    std::ostringstream checksum;
    checksum << std::uppercase << std::hex << std::setw(4) << std::setfill('0')
             << jedec.ComputeChecksum(jedec.GetFuseCount());
    std::cout << "Fuses: " << jedec.GetFuseCount() << '\n' << "Fuse checksum: " << checksum.str() << '\n';
    return kOk;
}

int RunDevice(const Arguments& args) {
    if (args.positional.empty()) return UsageError("device", "missing argument");
    const std::string* bits = args.Find("--bits");
    std::string strBitsOut;
    bool bBinary = false;
    if (bits) {
        // --bits takes the form and the output file.
        if (*bits != "text" && *bits != "binary") return UsageError("device", "--bits takes text or binary");
        bBinary = *bits == "binary";
        if (args.positional.size() != 2) return UsageError("device", "--bits needs an output file");
        strBitsOut = Absolute(args.positional[1]);
    } else if (args.positional.size() != 1) {
        return UsageError("device", "too many arguments");
    }
    const std::string* jedec = args.Find("--jedec");
    const std::string& name = args.positional[0];
    Session session;
    session.doc.LoadCatalogues();
    if (!session.doc.IsKnownDevice(name)) {
        std::cout << "Error: device '" << name << "' is in no catalogue\n";
        return kFailed;
    }
    CDevice device;
    if (!device.Initialize(name, jedec ? *jedec : std::string(), session.doc.FindDdfFile(name))) {
        std::cout << device.GetError() << '\n';
        return kFailed;
    }
    std::cout << "Device: " << name << '\n'
              << "ADDRLENGTH " << device.GetAddrLength() << '\n'
              << "DATALENGTH " << device.GetDataLength() << '\n'
              << "BLANKBIT " << device.GetBlankBit() << '\n'
              << "INSTRUCTIONLENGTH " << device.GetInstructionLength() << '\n'
              << "JEDFUSES " << device.GetJedFuses() << '\n'
              << "JEDLASTADDR " << device.GetJedLastAddr() << '\n'
              << "PALADDRLOCS " << device.GetPalAddrLocs() << '\n'
              << "DATAXOVERPOINT " << device.GetDataXoverPoint() << '\n';
    for (const auto& [instruction, code] : device.GetInstructions())
        std::cout << "INSTRUCTION " << instruction << ' ' << code << '\n';
    for (const auto& reg : device.GetRegisters())
        std::cout << "REGISTER " << reg->m_strName << ' ' << reg->m_nLength << '\n';
    for (const auto& label : device.GetLabels()) {
        std::cout << "LABEL " << label->GetName() << ' ' << label->GetBitCount();
        for (const CBitRange& range : label->GetRanges())
            std::cout << ' ' << range.m_nD1 << '-' << range.m_nD2 << '@' << range.m_nA;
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
        std::cerr << kProgram << ": cannot write the bit array to " << strBitsOut
                  << (strError.empty() ? std::string() : ": " + strError) << '\n';
        return kFailed;
    }
    std::cout << "Bit array written to " << strBitsOut << '\n';
    return kOk;
}

}  // namespace cli
