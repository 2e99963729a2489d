// SPDX-License-Identifier: Apache-2.0
// Internals shared by the Jam array encoders, decoders and the file converter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace array_codec {

// Receives decoded bytes. Put returns false once the sink takes no more (its limit is reached or
// a write failed); decoders stop there.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual bool Put(const std::uint8_t* bytes, std::size_t count) = 0;
    bool PutByte(std::uint8_t b) { return Put(&b, 1); }
};

// Appends to a vector, keeping at most `limit` bytes (the rest is dropped and ends decoding).
class VectorSink final : public ByteSink {
public:
    VectorSink(std::vector<std::uint8_t>& out, std::size_t limit) : m_out(out), m_limit(limit) {}
    bool Put(const std::uint8_t* bytes, std::size_t count) override;

private:
    std::vector<std::uint8_t>& m_out;
    std::size_t m_limit;
};

// Writes to a stdio stream; false after a failed write.
class FileSink final : public ByteSink {
public:
    explicit FileSink(std::FILE* stream) : m_stream(stream) {}
    bool Put(const std::uint8_t* bytes, std::size_t count) override;

private:
    std::FILE* m_stream;
};

// The 64-character alphabet of ACA and RLC text; -1 for characters outside it.
char AlphabetChar(unsigned value);
int AlphabetValue(char c);

// Appends characters to text, ending a line after every 72nd character.
class LineWriter {
public:
    explicit LineWriter(std::string& text) : m_text(text) {}
    void Put(char c) {
        m_text += c;
        if (++m_column == 72) {
            m_text += '\n';
            m_column = 0;
        }
    }
    // The final newline when the last line is not empty.
    void Finish() {
        if (m_column != 0) m_text += '\n';
        m_column = 0;
    }

private:
    std::string& m_text;
    int m_column = 0;
};

void EncodeBinText(const std::uint8_t* data, std::size_t length, std::string& text);
void EncodeHexText(const std::uint8_t* data, std::size_t length, std::string& text);
void EncodeRlcText(const std::uint8_t* data, std::size_t length, std::string& text);
bool EncodeAcaText(const std::uint8_t* data, std::size_t length, std::string& text, std::string& error);

// Decoders write to a sink; false with the message in error on damaged text.
bool DecodeBinText(std::string_view text, ByteSink& sink);
bool DecodeHexText(std::string_view text, ByteSink& sink);
bool DecodeRlcText(std::string_view text, ByteSink& sink, std::string& error);
bool DecodeAcaText(std::string_view text, ByteSink& sink, std::string& error);

// printf-style formatting of a message from the string table.
std::string FormatMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace array_codec
