// SPDX-License-Identifier: Apache-2.0
// The data array DATA_IN: the device writes its fuse pattern as BIN rows into
// the program, or, compressed, into a scratch file that the encoder turns into
// ACA text which is copied behind the declaration.
#include <cstdio>
#include <fstream>

#include "composer_strings.h"
#include "composer_util.h"
#include "device_access.h"
#include "orvanto/composer/composer.h"
#include "orvanto/support/support.h"

namespace {

const char* const kArrayFile = "jamarray.jam";
const char* const kAcaFile = "aca.jam";

}  // namespace

// Appends the rest of in to the pending text, in pieces that go to the file as they fill the
// text; false on a read error.
bool CJamComposer::AppendStream(std::istream& in) {
    constexpr std::size_t kPiece = 1 << 16;
    while (in) {
        in.read(TextSpace(kPiece), static_cast<std::streamsize>(kPiece));
        m_nTextSize += static_cast<std::size_t>(in.gcount());
        if (!IsWriting())
            m_nTextSize = 0;
        else if (m_nTextSize >= kTextFlushSize)
            FlushText();
    }
    return !in.bad();
}

int CJamComposer::DeclareDataArrays(int i) {
    if (m_pDevice == nullptr) {
        m_nStopFlag = 1;
        return m_nStopFlag;
    }
    RuleLine();
    Line("'The DataArrays are declared here");
    const long long size =
        static_cast<long long>(device_access::AddrLength(*m_pDevice) - device_access::PalAddrLocs(*m_pDevice)) *
        device_access::DataLength(*m_pDevice);
    const std::string s = std::to_string(size);

    if (m_nCompress) {
        device_access::WriteDataArrayBinary(*m_pDevice, kArrayFile);
        if (ConvertArrayFile(ArrayDirection::Encode, "ACA", kArrayFile, kAcaFile) != 0) {
            Diagnostic(FormatString(composer_text::kFailedCompression, {std::to_string(i)}));
            m_nStopFlag = 1;
            return m_nStopFlag;
        }
        std::ifstream in(kAcaFile, std::ios::in | std::ios::binary);
        if (!in.is_open()) {
            Diagnostic(std::string(composer_text::kCannotOpenFile) + kAcaFile);
            m_nStopFlag = 1;
            return m_nStopFlag;
        }
        // The ACA text follows the declaration; without an open program file it is read and dropped.
        if (IsWriting()) {
            Append("BOOLEAN DATA_IN[");
            Append(std::string_view(s));
            Append("] = ACA ");
        }
        if (!AppendStream(in)) {
            Diagnostic(std::string(composer_text::kErrorReadingFile) + kAcaFile);
            m_nStopFlag = 1;
            return m_nStopFlag;
        }
        in.close();
        if (IsWriting()) Line(";");
        std::remove(kArrayFile);
        std::remove(kAcaFile);
        return m_nStopFlag;
    }

    // The device writes the rows straight into the program: the same text it
    // would put in the scratch file, without the round trip through the disk.
    if (!device_access::HasBitArray(*m_pDevice)) {
        // No bit array: the scratch file would never have been written.
        Diagnostic(std::string(composer_text::kCannotOpenFile) + kArrayFile);
        m_nStopFlag = 1;
        return m_nStopFlag;
    }
    // The rows join the program text, which goes to the file in large writes; a failed write
    // shows in the stream's state when the file is closed.
    if (IsWriting()) {
        Append("BOOLEAN DATA_IN[");
        Append(std::string_view(s));
        Append("] = BIN ");
        const std::size_t size = device_access::DataArrayTextSize(*m_pDevice);
        char* const start = TextSpace(size);
        m_nTextSize += static_cast<std::size_t>(device_access::PutDataArray(*m_pDevice, start) - start);
        if (m_nTextSize >= kTextFlushSize) FlushText();
    }
    return m_nStopFlag;
}
