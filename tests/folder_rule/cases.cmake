# The folder rule's cases: what src/low/case.cpp says, and whether src/low, which may
# use only low and base, may say it. src/high/high.h is the header out of its reach;
# @SRC@ stands for the fixture's src folder. Read by the ctest registration and by
# run_case.cmake.
set(FOLDER_RULE_CASES)
# A function, not a macro: a macro would read escapes into the text again.
function(folder_rule_case name verdict text)
  set(FOLDER_RULE_CASES ${FOLDER_RULE_CASES} ${name} PARENT_SCOPE)
  set(FOLDER_RULE_${name}_VERDICT ${verdict} PARENT_SCOPE)
  set(FOLDER_RULE_${name}_TEXT "${text}" PARENT_SCOPE)
endfunction()

folder_rule_case(Quoted refused [=[#include "high/high.h"]=])
folder_rule_case(Angled refused [=[#include <high/high.h>]=])
folder_rule_case(TwoSpaces refused [=[#include  "high/high.h"]=])
folder_rule_case(Tab refused "#include\t\"high/high.h\"")
folder_rule_case(NoSpace refused [=[#include"high/high.h"]=])
folder_rule_case(SpaceAfterHash refused [=[# include "high/high.h"]=])
folder_rule_case(Indented refused [=[  #  include <high/high.h>]=])
folder_rule_case(Parent refused [=[#include "../high/high.h"]=])
folder_rule_case(HereThenParent refused [=[#include "./../high/high.h"]=])
folder_rule_case(OwnFolderThenParent refused [=[#include "low/../high/high.h"]=])
folder_rule_case(AngledParent refused [=[#include <low/../high/high.h>]=])
folder_rule_case(DoubledSlash refused [=[#include "high//high.h"]=])
folder_rule_case(ThroughSrc refused [=[#include "../../src/high/high.h"]=])
folder_rule_case(Absolute refused [=[#include "@SRC@/high/high.h"]=])
folder_rule_case(Digraph refused [=[%:include "high/high.h"]=])
folder_rule_case(CommentAfterHash refused [=[#/* a comment */include "high/high.h"]=])
folder_rule_case(CommentOverLines refused [=[#include /* a comment
  over two lines */ "high/high.h"]=])
folder_rule_case(ContinuedLine refused [=[#include \
"high/high.h"]=])
folder_rule_case(ContinuedKeyword refused [=[#inc\
lude "high/high.h"]=])
folder_rule_case(Macro refused [=[#define HEADER "high/high.h"
#include HEADER]=])
folder_rule_case(AngledMacro refused [=[#define HEADER <high/high.h>
#include HEADER]=])
folder_rule_case(PastedMacro refused [=[#define FOLDER_HEADER(folder) <folder/folder.h>
#include FOLDER_HEADER(high)]=])
folder_rule_case(IncludeNext refused [=[#include_next <high/high.h>]=])
folder_rule_case(Import refused [=[#import "high/high.h"]=])
folder_rule_case(ThroughOwnHeader refused [=[#define LOW_TAKES_HIGH
#include "low/part.h"]=])
folder_rule_case(OutsideSrc refused [=[#include "../../outside.h"]=])

folder_rule_case(OwnFolder allowed [=[#include "low/part.h"
#include "part.h"
#include <low/part.h>
#include "../low/part.h"]=])
folder_rule_case(BaseAndSystem allowed [=[#include "base/common.h"
#include <base/common.h>
#include <vector>
#include <cstdio>]=])
folder_rule_case(SkippedByThePreprocessor allowed [=[#if 0
#include "high/high.h"
#endif
#include "low/part.h"]=])
