// Whether two APIs run on one device: by the driver's device UUID where both
// give one, by name where they cannot tell.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/core/DeviceIdentity.h"

namespace {

using base::DeviceIdentity;
using base::DeviceUuid;
using base::SameDevice;

// The trailing zero bytes do not make this a missing UUID: rows that carry it on both sides expect
// byUuid.
const DeviceUuid lavapipe = {0x6d, 0x65, 0x73, 0x61, 0x32, 0x32, 0x2e, 0x33, 0x2e, 0x36, 0, 0, 0, 0, 0, 0};
// Differs from lavapipe at every position, and no two of its bytes are equal, so a swapped or
// dropped byte would show in the printed text.
const DeviceUuid other = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

TEST(DeviceIdentity, UuidTextIsTheUsualHexForm) {
    // Bytes print in array order with no endian swap, in groups of 4, 2, 2, 2 and 6 bytes.
    EXPECT_EQ(base::uuidText(lavapipe), "6d657361-3232-2e33-2e36-000000000000");
    // Values below 16 need their leading zero: 1 must come out as 01 and 10 as 0a, in lower case.
    EXPECT_EQ(base::uuidText(other), "01020304-0506-0708-090a-0b0c0d0e0f10");
}

// One row of the table. The name becomes part of the test's name, so GoogleTest needs it unique
// and made of letters, digits and underscores. An identity is written as name, UUID and, in some
// rows, a PCI address; rows without the third value have no address to compare.
struct CompareCase {
    std::string name;
    DeviceIdentity openGl;
    DeviceIdentity vulkan;
    SameDevice expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// CompareCase; without it a failure would show the row as raw bytes.
void PrintTo(const CompareCase& c, std::ostream* os) { *os << c.name; }

class DeviceComparison : public ::testing::TestWithParam<CompareCase> {};

// The rows together fix a ranking: equal UUIDs settle it first, then an address given on both
// sides, then UUIDs that differ, and names only when neither UUIDs nor addresses can be compared.
TEST_P(DeviceComparison, UuidsSettleItNamesOnlyWhereAUuidIsMissing) {
    const auto& c = GetParam();
    EXPECT_EQ(base::compareDevices(c.openGl, c.vulkan), c.expected);
    // The decorations differ by side, such as "/PCIe/SSE2" on the OpenGL name only, so a
    // comparison that tidied just its first argument would fail here.
    EXPECT_EQ(base::compareDevices(c.vulkan, c.openGl), c.expected) << "either way round";
}

// The name rows pull both ways: a "Mesa " prefix, a "/PCIe/SSE2" suffix or a different bracketed
// tail must not hide a match, yet "RTX 30" must not match "RTX 3080" merely by being its
// beginning. Two empty names are equal as strings but still count as different devices.
INSTANTIATE_TEST_SUITE_P(
    Table, DeviceComparison,
    ::testing::Values(CompareCase{"SameUuid",
                                  {"llvmpipe (LLVM 15.0.6, 256 bits)", lavapipe},
                                  {"llvmpipe (LLVM 15.0.6, 256 bits)", lavapipe},
                                  SameDevice::byUuid},
                      // Two cards of one kind: the names agree, the UUIDs do not.
                      CompareCase{"SameNameOtherUuid",
                                  {"NVIDIA GeForce RTX 3080/PCIe/SSE2", lavapipe},
                                  {"NVIDIA GeForce RTX 3080", other},
                                  SameDevice::differentUuid},
                      CompareCase{"SameUuidWhateverTheNames",
                                  {"zink (llvmpipe (LLVM 15.0.6, 256 bits))", lavapipe},
                                  {"llvmpipe (LLVM 15.0.6, 256 bits)", lavapipe},
                                  SameDevice::byUuid},
                      CompareCase{"NvidiaRendererString",
                                  {"NVIDIA GeForce RTX 3080/PCIe/SSE2", std::nullopt},
                                  {"NVIDIA GeForce RTX 3080", other},
                                  SameDevice::byName},
                      CompareCase{"MesaIntel",
                                  {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", std::nullopt},
                                  {"Intel(R) UHD Graphics 620 (KBL GT2)", std::nullopt},
                                  SameDevice::byName},
                      CompareCase{"RadeonsiAndRadv",
                                  {"AMD Radeon RX 6800 XT (navi21, LLVM 15.0.6, DRM 3.49, 6.1.0)", std::nullopt},
                                  {"AMD Radeon RX 6800 XT (RADV NAVI21)", std::nullopt},
                                  SameDevice::byName},
                      CompareCase{"IntegratedAndDiscrete",
                                  {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", std::nullopt},
                                  {"NVIDIA GeForce MX150", std::nullopt},
                                  SameDevice::differentName},
                      CompareCase{"APrefixIsNoName",
                                  {"NVIDIA GeForce RTX 30", std::nullopt},
                                  {"NVIDIA GeForce RTX 3080", std::nullopt},
                                  SameDevice::differentName},
                      CompareCase{"EmptyNames", {"", std::nullopt}, {"", std::nullopt}, SameDevice::differentName},
                      // A driver that leaves its UUID empty gives no identity: the names decide.
                      CompareCase{"AllZeroUuidsAreNone",
                                  {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", DeviceUuid{}},
                                  {"NVIDIA GeForce MX150", DeviceUuid{}},
                                  SameDevice::differentName},
                      CompareCase{"AllZeroUuidBesideARealOne",
                                  {"NVIDIA GeForce RTX 3080/PCIe/SSE2", DeviceUuid{}},
                                  {"NVIDIA GeForce RTX 3080", other},
                                  SameDevice::byName},
                      // One GPU under two driver stacks: two UUIDs, one address.
                      CompareCase{"TwoDriverStacksOneAddress",
                                  {"AMD Radeon RX 6800 XT (navi21, LLVM 15.0.6)", lavapipe, "0000:03:00.0"},
                                  {"AMD Radeon RX 6800 XT", other, "0000:03:00.0"},
                                  SameDevice::byPciBus},
                      CompareCase{"TwoCardsOfAKindTwoAddresses",
                                  {"NVIDIA GeForce RTX 3080/PCIe/SSE2", std::nullopt, "0000:01:00.0"},
                                  {"NVIDIA GeForce RTX 3080", std::nullopt, "0000:02:00.0"},
                                  SameDevice::differentPciBus},
                      CompareCase{"SameUuidOutranksAddresses",
                                  {"llvmpipe", lavapipe, "0000:01:00.0"},
                                  {"llvmpipe", lavapipe, "0000:02:00.0"},
                                  SameDevice::byUuid},
                      CompareCase{"AddressOnOneSideOnly",
                                  {"NVIDIA GeForce RTX 3080/PCIe/SSE2", std::nullopt, "0000:01:00.0"},
                                  {"NVIDIA GeForce RTX 3080", std::nullopt},
                                  SameDevice::byName}),
    [](const auto& info) { return info.param.name; });

TEST(DeviceIdentity, OpenGlsDeviceAmongTheVulkanDevices) {
    // The order matters, since the expected indexes below are positions in this list.
    const std::vector<DeviceIdentity> vulkan = {{"NVIDIA GeForce RTX 3080", other},
                                                {"llvmpipe (LLVM 15.0.6, 256 bits)", lavapipe}};
    // Entry 0 has another UUID, so the search has to go on past it to reach index 1.
    const auto byUuid = base::findDevice({"llvmpipe (LLVM 15.0.6, 256 bits)", lavapipe}, vulkan);
    EXPECT_EQ(byUuid.index, 1u);
    EXPECT_EQ(byUuid.how, SameDevice::byUuid);
    // The query has no UUID, so the one entry 0 carries cannot be compared and the name decides
    // once its suffix is disregarded.
    const auto byName = base::findDevice({"NVIDIA GeForce RTX 3080/PCIe/SSE2", std::nullopt}, vulkan);
    EXPECT_EQ(byName.index, 0u);
    EXPECT_EQ(byName.how, SameDevice::byName);
    // A UUID that no device has: not one of them, whatever the name.
    const DeviceUuid unknown = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    // This checks that the index is absent, not that it is zero: a match at position 0 would still
    // hold a value and fail here.
    EXPECT_FALSE(base::findDevice({"llvmpipe (LLVM 15.0.6, 256 bits)", unknown}, vulkan).index);
    // An all-zero one is no UUID: the name finds it.
    EXPECT_EQ(base::findDevice({"llvmpipe (LLVM 15.0.6, 256 bits)", DeviceUuid{}}, vulkan).index, 1u);
    // A hybrid laptop whose OpenGL driver stack gives another UUID than the
    // Vulkan one: the address finds the device, ahead of a device of the same name elsewhere.
    const std::vector<DeviceIdentity> hybrid = {{"Intel(R) UHD Graphics 620 (KBL GT2)", other, "0000:00:02.0"},
                                                {"NVIDIA GeForce MX150", lavapipe, "0000:01:00.0"},
                                                {"NVIDIA GeForce MX150", std::nullopt}};
    // The unknown UUID equals neither UUID in the list. Entry 2 would fit by name, but entry 1
    // shares the address and wins although its UUID differs.
    const auto byPciBus = base::findDevice({"NVIDIA GeForce MX150/PCIe/SSE2", unknown, "0000:01:00.0"}, hybrid);
    EXPECT_EQ(byPciBus.index, 1u);
    EXPECT_EQ(byPciBus.how, SameDevice::byPciBus);
    // Two cards of one name cannot be told apart by it.
    const std::vector<DeviceIdentity> twins = {{"NVIDIA GeForce RTX 3080", std::nullopt},
                                               {"NVIDIA GeForce RTX 3080", std::nullopt}};
    // An ambiguous name gives no index instead of the first of the two.
    EXPECT_FALSE(base::findDevice({"NVIDIA GeForce RTX 3080/PCIe/SSE2", std::nullopt}, twins).index);
    // With no candidates even a query that has a UUID finds nothing.
    EXPECT_FALSE(base::findDevice({"llvmpipe", lavapipe}, {}).index);
}

TEST(DeviceIdentity, PciAddressOfTheOnlyFunctionWithTheIds) {
    EXPECT_EQ(base::pciBusText(0, 1, 0, 0), "0000:01:00.0");
    // Traced by field: 0x10000 keeps its low 16 bits and prints 0000, 0x1a3 keeps its low 8 and
    // prints a3, while 0x1f and 7 already fit.
    EXPECT_EQ(base::pciBusText(0x10000, 0x1a3, 0x1f, 7), "0000:a3:1f.7") << "each field within its width";
    // Each entry holds an address and then the two ids in the order pciBusOf takes them. 0x10de
    // occurs three times, so the first id alone cannot pick a function; both must match.
    const std::vector<base::PciFunction> functions = {{"0000:00:02.0", 0x8086, 0x5917},
                                                      {"0000:01:00.0", 0x10de, 0x1d10},
                                                      {"0000:02:00.0", 0x10de, 0x2206},
                                                      {"0000:03:00.0", 0x10de, 0x2206}};
    EXPECT_EQ(base::pciBusOf(0x10de, 0x1d10, functions), "0000:01:00.0");
    // An address outranks names in compareDevices, so picking one of the two cards here could tie
    // the renderer to the wrong one.
    EXPECT_EQ(base::pciBusOf(0x10de, 0x2206, functions), std::nullopt) << "two cards of a kind";
    EXPECT_EQ(base::pciBusOf(0xffffffff, 0xffffffff, functions), std::nullopt) << "a software renderer";
}

} // namespace
