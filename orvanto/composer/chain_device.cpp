// SPDX-License-Identifier: Apache-2.0
// CChainDevice: one compose job per chain row.
#include "composer_strings.h"
#include "composer_util.h"
#include "orvanto/composer/composer.h"
#include "orvanto/device/device.h"

#include <sstream>

CChainDevice::CChainDevice() = default;
CChainDevice::~CChainDevice() = default;

void CChainDevice::SetKind(const std::string& kind) {
    if (kind == composer_text::kFlashDeviceKind)
        m_bVexar = true;
    else if (kind == composer_text::kNorrinDeviceKind)
        m_bNorrin = true;
}

bool CChainDevice::IsActive() const {
    return !composer_util::EqualsNoCase(m_strOperation, composer_text::kBypassDevice);
}

bool CChainDevice::CreateDevice(CDeviceCache* cache, JedecUse jedec) {
    const std::string& jedecPath = jedec == JedecUse::rowFile ? m_strJedecFile : std::string();
    if (cache != nullptr) {
        bool loaded = false;
        m_pDevice = cache->Load(m_strDevice, jedecPath, m_strDdfFile, loaded);
        return loaded;
    }
    auto device = std::make_shared<CDevice>();
    const bool loaded = device->Initialize(m_strDevice, jedecPath, m_strDdfFile);
    m_pDevice = std::move(device);
    return loaded;
}

void CChainDevice::SetDevice(std::shared_ptr<const CDevice> device) {
    m_pDevice = std::move(device);
}

// ---------------------------------------------------------------------------------------------

struct CDeviceCache::Jedec {
    std::string path;
    CJedecFile file;
    bool read = false;
};

struct CDeviceCache::Device {
    std::string name;
    std::string jedecPath;
    std::string ddfName;
    std::shared_ptr<const CDevice> device;
    bool loaded = false;
};

CDeviceCache::CDeviceCache() = default;
CDeviceCache::~CDeviceCache() = default;

std::shared_ptr<const CDevice> CDeviceCache::Load(const std::string& deviceName, const std::string& jedecPath,
                                                  const std::string& ddfName, bool& loaded) {
    // A chain has a handful of distinct inputs at most: a list searched in order is enough.
    for (const auto& entry : m_devices)
        if (entry->name == deviceName && entry->jedecPath == jedecPath && entry->ddfName == ddfName) {
            loaded = entry->loaded;
            return entry->device;
        }
    const Jedec* jedec = nullptr;
    if (!jedecPath.empty()) {
        for (const auto& entry : m_jedecFiles)
            if (entry->path == jedecPath) jedec = entry.get();
        if (jedec == nullptr) {
            auto entry = std::make_unique<Jedec>();
            entry->path = jedecPath;
            std::ostringstream warnings;
            entry->file.SetWarningStream(&warnings);
            entry->read = entry->file.ReadFile(jedecPath) != 0;
            entry->file.SetWarningStream(nullptr);
            std::istringstream lines(warnings.str());
            for (std::string line; std::getline(lines, line);) m_warnings.push_back(line);
            jedec = entry.get();
            m_jedecFiles.push_back(std::move(entry));
        }
    }
    auto device = std::make_shared<CDevice>();
    if (jedec != nullptr && !jedec->read) {
        device->SetError(jedec->file.GetError());
        loaded = false;
    } else {
        loaded = device->InitializeWith(deviceName, jedec ? &jedec->file : nullptr, jedecPath, ddfName);
    }
    auto entry = std::make_unique<Device>();
    entry->name = deviceName;
    entry->jedecPath = jedecPath;
    entry->ddfName = ddfName;
    entry->device = std::move(device);
    entry->loaded = loaded;
    m_devices.push_back(std::move(entry));
    return m_devices.back()->device;
}
