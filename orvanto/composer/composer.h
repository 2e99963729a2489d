// SPDX-License-Identifier: Apache-2.0
// The Jam composer: turns the jobs of a chain into Jam programs (one daisy-chain
// validation program, then one program per composed row), the job record CChainDevice that
// carries each row's catalogue facts and device object, and the device cache of one Compose.
#pragma once

#include <memory>
#include <string>
#include <vector>

class CDevice;
namespace orv {
class IFrame;
}

// The device objects of one Compose. Rows that name the same device, JEDEC file and device
// description share one object, and each JEDEC file is read once, however many rows use it.
class CDeviceCache {
public:
    CDeviceCache();
    ~CDeviceCache();
    CDeviceCache(const CDeviceCache&) = delete;
    CDeviceCache& operator=(const CDeviceCache&) = delete;

    // The device loaded from these inputs (jedecPath "" for none), loaded on the first request.
    // loaded tells whether it loaded; a device that did not holds the reason in GetError().
    std::shared_ptr<const CDevice> Load(const std::string& deviceName, const std::string& jedecPath,
                                        const std::string& ddfName, bool& loaded);
    // The warning lines of the JEDEC files read so far (unknown records), in the order met.
    const std::vector<std::string>& GetWarnings() const { return m_warnings; }

private:
    struct Jedec;
    struct Device;
    std::vector<std::unique_ptr<Jedec>> m_jedecFiles;
    std::vector<std::unique_ptr<Device>> m_devices;
    std::vector<std::string> m_warnings;
};

// One compose job per chain row. Shares the row's device object with the rows of the same inputs.
class CChainDevice {
public:
    CChainDevice();
    ~CChainDevice();
    CChainDevice(const CChainDevice&) = delete;
    CChainDevice& operator=(const CChainDevice&) = delete;

    const std::string& GetDeviceName() const { return m_strDevice; }
    void SetDeviceName(std::string name) { m_strDevice = std::move(name); }
    const std::string& GetId() const { return m_strId; }
    void SetId(std::string id) { m_strId = std::move(id); }
    const std::string& GetJedecFile() const { return m_strJedecFile; }
    void SetJedecFile(std::string path) { m_strJedecFile = std::move(path); }
    const std::string& GetDdfFile() const { return m_strDdfFile; }
    void SetDdfFile(std::string name) { m_strDdfFile = std::move(name); }
    const std::string& GetOperation() const { return m_strOperation; }
    void SetOperation(std::string operation) { m_strOperation = std::move(operation); }
    int GetInstructionLength() const { return m_nInstructionLength; }
    void SetInstructionLength(int length) { m_nInstructionLength = length; }
    int GetDevicesAfter() const { return m_nDevicesAfter; }
    void SetDevicesAfter(int count) { m_nDevicesAfter = count; }
    int GetDevicesBefore() const { return m_nDevicesBefore; }
    void SetDevicesBefore(int count) { m_nDevicesBefore = count; }
    bool IsMakerDevice() const { return m_bMakerDevice; }
    void SetMakerDevice(bool maker) { m_bMakerDevice = maker; }
    bool IsVexar() const { return m_bVexar; }
    void SetVexar(bool vexar) { m_bVexar = vexar; }
    bool IsNorrin() const { return m_bNorrin; }
    void SetNorrin(bool norrin) { m_bNorrin = norrin; }

    // "FLASH DEVICE" marks a Vexar device, "Norrin DEVICE" a Norrin device
    // (exact comparison); any other kind text marks neither.
    void SetKind(const std::string& kind);
    // True when the operation is anything but "Bypass Device" (case-insensitive).
    bool IsActive() const;
    // Whether the job's device is loaded with the row's JEDEC file or from its description alone
    // (a read, whose file does not exist yet).
    enum class JedecUse { rowFile, none };
    // Creates the job's device object and loads it from the JEDEC and ddf files, through cache
    // when given; returns whether it loaded (its error text stays in the device).
    bool CreateDevice(CDeviceCache* cache = nullptr, JedecUse jedec = JedecUse::rowFile);
    // The device object, or null when none was created.
    const CDevice* GetDevice() const { return m_pDevice.get(); }
    void SetDevice(std::shared_ptr<const CDevice> device);

private:
    std::string m_strDevice;
    std::string m_strId;
    std::string m_strJedecFile;
    std::string m_strDdfFile;
    std::string m_strOperation;
    int m_nInstructionLength = -1;
    int m_nDevicesAfter = 0;
    int m_nDevicesBefore = 0;
    bool m_bMakerDevice = false;
    bool m_bVexar = false;
    bool m_bNorrin = false;
    std::shared_ptr<const CDevice> m_pDevice;
};

using ChainRows = std::vector<std::unique_ptr<CChainDevice>>;

// How the programs are written.
enum class Compression { off, aca };      // the data array as BIN text or compressed (ACA)
enum class ProgramStyle { player, ate };  // programs for the Jam player, or straight-line ATE programs

struct ComposeOptions {
    Compression compression = Compression::off;
    ProgramStyle style = ProgramStyle::player;
    // The date text of the NOTE "DATE" lines; empty: the local time now.
    std::string dateText;
};

class CJamWriter;

// Writes the Jam programs of one Compose command into the current directory: the daisy-chain
// validation program, then one program per active maker row. Every failure is reported as one
// line to the frame and kept in GetErrors(); a program that failed is not written (an earlier
// file of its name stays) and not listed, and the other rows go on (a validation program that
// fails ends the run). Scratch files live in a private folder of the run, removed at its end.
class CJamComposer {
public:
    CJamComposer(const ChainRows& chainRows, std::string chainName, ComposeOptions options = {});
    ~CJamComposer();
    CJamComposer(const CJamComposer&) = delete;
    CJamComposer& operator=(const CJamComposer&) = delete;

    // The main frame that receives the "Successfully composed file: ..." lines and the error
    // lines, in the order they happen (none: the errors are only kept).
    void SetFrame(orv::IFrame* frame);

    // Writes the programs; returns the names written, each in double quotes, the validation
    // program first.
    const std::vector<std::string>& Compose();
    const std::vector<std::string>& GetFileList() const;
    int GetFileCount() const;
    // The error texts of the last Compose, in order; empty when every program was written.
    const std::vector<std::string>& GetErrors() const;
    bool Succeeded() const { return GetErrors().empty(); }

private:
    std::unique_ptr<CJamWriter> m_pWriter;
};
