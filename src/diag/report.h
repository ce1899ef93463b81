// How a diagnostic ends: the test-code table (each test's name and error code), the pass/fail
// line, and the two plain closing lines of the processor and low-memory tests.
#pragma once
#include <cstdint>

struct test_code {
  const char* name;
  const char* code;
};

constexpr int TEST_CODES = 47;
extern const test_code test_code_table[TEST_CODES];

// Rows of the table by what they report, for the diagnostics' calls.
enum TestCodeRow : int {
  TC_PELMO_RW = 3,
  TC_ECC = 6,
  TC_ENET = 7,
  TC_ENET_EXTERNAL = 8,
  TC_ENET_STRESS = 9,
  TC_CORLAN_RW = 17,
  TC_KELT3_DUART_RW = 24,
  TC_KELT3_RW = 25,
  TC_RTC_RW = 27,
  TC_MEMORY = 28,
  TC_PCI_PARALLEL = 33,
  TC_PCI_RTC = 34,
  TC_PCI_SERIAL = 35,
  TC_PCI_TORMO = 37,
  TC_MIREL_ALL = 38,
  TC_MIREL_CONFIG = 39,
  TC_MIREL_RAM = 40,
  TC_MIREL_STATUS_DMA = 41,
  TC_SCSI_QLOGIC = 42,
  TC_VEXA_ACCESS = 45,
  TC_VEXA_RW = 46,
};

// A count of 0: "     NAME Test passed." (level 1), result 0. Otherwise the failure line with
// the error code and the count (level 2), result -1.
int64_t report_pass_fail(const test_code* entry, int32_t failures);
// "Hardware failure detected in NAME test" (level 1).
void hw_failure(const char* test_name);
// "Test completed with no errors." (level 4).
void test_passed();
