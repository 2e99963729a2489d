// SPDX-License-Identifier: Apache-2.0
// Private to plessor_core: what the bitstream code needs to know of the fuse map layouts.
#pragma once

#include "plessor/plessor.h"

#include <cstdint>
#include <vector>

namespace plessor::detail {

enum class VexarKind { Vxr1100k, Vxr1200k, Vxr1300k, Vxr1400k, Vxr1500k, Unknown };

VexarKind KindOf(const VexarDeviceTable& table);

// Entries (data 0) of the product-term region, then the configuration
// regions, in programming order.
std::vector<std::uint32_t> MappedAddresses(const VexarDeviceTable& table);

// Rows of the special addresses.
inline constexpr int kUserIdRow1100k = 252;
inline constexpr int kSecurityRow1100k = 127;
inline constexpr int kUserIdRow = 764;
inline constexpr int kCounterRow2 = 765;
inline constexpr int kSecurityRow = 767;

}  // namespace plessor::detail
