/*
 * Checks the outcome of a run whose answers were corrected while typing, on both sides: the plain
 * text it showed and the users file it stored.
 */
#include "support/corrected_answers.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "records/conversion.h"
#include "support/records.h"

namespace kestovan::testing {

void expect_the_corrected_answers(const std::string& plain, const Bytes& stored,
                                  const std::vector<std::string>& names) {
    // The line breaks at both ends make this the whole row, so leftovers of the erased keys would
    // fail the match.
    EXPECT_NE(plain.find("\nEnter default ACP name [NOR]:A\n"), std::string::npos) << plain;
    EXPECT_NE(plain.find("\nEnter default menuset [1]:5\n"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("ABC"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("999"), std::string::npos) << plain;
    ConversionOptions answered;
    answered.acp_from_security_level = false;
    answered.default_acp_name = ShortString<3>("A");
    answered.menu_set = 5;
    // Built record by record with the answers as finally given, then compared byte for byte, so
    // names must be in the order of the stored file.
    Bytes expected;
    for (const std::string& name : names) {
        PcbUserRecord record;
        const Bytes source = pcb_record(name);
        std::copy(source.begin(), source.end(), record.begin());
        const ZerovaUserRecord zerova = convert_user(record, answered);
        expected.insert(expected.end(), zerova.begin(), zerova.end());
    }
    EXPECT_EQ(stored, expected);
}

}  // namespace kestovan::testing
