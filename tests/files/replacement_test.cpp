// The new file's name: hidden, of its own, cut to fit a folder's longest name,
// and told apart from any other name by its shape alone (what it holds is for
// the leftover check to judge).
#include "files/replacement.h"

#include <gtest/gtest.h>

namespace kestovan {
namespace {

TEST(Replacement, TheNameIsHiddenAndCutToFit) {
    struct Case {
        std::string target;
        size_t longest;
        std::string name;
    };
    const std::vector<Case> cases{
        {"USERS.DAT", 255, ".USERS.DAT.kestovan-Ab12Cd"},
        {std::string(250, 'U'), 255, "." + std::string(238, 'U') + ".kestovan-Ab12Cd"},
        {"USERS.DAT", 20, ".USE.kestovan-Ab12Cd"},
        {"USERS.DAT", 5, ".U.kestovan-Ab12Cd"},  // never an empty name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.size());
        const std::string name = replacement_name(c.target, "Ab12Cd", c.longest);
        EXPECT_EQ(name, c.name);
        EXPECT_TRUE(named_as_replacement_for(name, c.target));
    }
}

TEST(Replacement, OnlyANameOfThatShapeForThatTargetIsOne) {
    const std::vector<std::pair<std::string, bool>> names{
        {".USERS.DAT.kestovan-Ab12Cd", true},   {".USE.kestovan-zz9900", true},
        {"USERS.DAT.kestovan-Ab12Cd", false},    // not hidden
        {".USERS.DAT.kestovan-new", false},      // no random part
        {".USERS.DAT.kestovan-Ab12C", false},    // too short a one
        {".USERS.DAT.kestovan-Ab12C!", false},   // not of letters and digits
        {".OTHER.DAT.kestovan-Ab12Cd", false},   // another file's
        {".USERS.DATA.kestovan-Ab12Cd", false},  // longer than the target's name
        {"..kestovan-Ab12Cd", false},            // nothing kept of the name
    };
    for (const auto& [name, is_one] : names) EXPECT_EQ(named_as_replacement_for(name, "USERS.DAT"), is_one) << name;
}

TEST(Replacement, TheFolderAndTheNameOfAPath) {
    EXPECT_EQ(folder_of("/srv/bbs/USERS.DAT"), "/srv/bbs");
    EXPECT_EQ(name_in_folder("/srv/bbs/USERS.DAT"), "USERS.DAT");
    EXPECT_EQ(folder_of("/USERS.DAT"), "/");
    EXPECT_EQ(folder_of("USERS.DAT"), ".");
    EXPECT_EQ(name_in_folder("USERS.DAT"), "USERS.DAT");
}

}  // namespace
}  // namespace kestovan
