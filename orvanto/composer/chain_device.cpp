// SPDX-License-Identifier: Apache-2.0
// CChainDevice: one compose job per chain row.
#include "composer_strings.h"
#include "composer_util.h"
#include "orvanto/composer/composer.h"
#include "orvanto/device/device.h"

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

bool CChainDevice::CreateDevice() {
    m_pDevice = std::make_unique<CDevice>();
    return m_pDevice->Initialize(m_strDevice, m_strJedecFile, m_strDdfFile);
}

void CChainDevice::SetDevice(std::unique_ptr<CDevice> device) {
    m_pDevice = std::move(device);
}
