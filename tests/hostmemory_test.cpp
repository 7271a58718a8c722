#include "support/FuncObjects.h"
#include "support/MatlabAlloc.h"
#include "support/PrintToStdout.h"
#include "support/global.h"

#include "host/StandInHost.h"
#include "rando/Generator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace {

TEST(HostMemory, GlobalOperatorsUsePersistentHostBlocks)
{
  long blocks = standin::liveBlocks();
  long persistent = standin::persistentBlocks();
  // Called directly: new-expressions may be elided by the compiler.
  void* one = ::operator new(sizeof(int));
  void* many = ::operator new[](0); // a block also for size 0
  ASSERT_NE(many, nullptr);
  EXPECT_EQ(standin::liveBlocks(), blocks + 2);
  EXPECT_EQ(standin::persistentBlocks(), persistent + 2);
  ::operator delete(one, sizeof(int));
  ::operator delete[](many);
  ::operator delete(nullptr);
  EXPECT_EQ(standin::liveBlocks(), blocks);
  EXPECT_EQ(standin::persistentBlocks(), persistent);
}

TEST(HostMemory, NothrowFormsNeverReturnNull)
{
  long blocks = standin::liveBlocks();
  char* p = new (std::nothrow) char[16];
  ASSERT_NE(p, nullptr);
  ::operator delete[](p, std::nothrow);
  EXPECT_EQ(standin::liveBlocks(), blocks);
}

TEST(HostMemory, MatlabAllocServesOrderedMaps)
{
  long blocks = standin::liveBlocks();
  {
    std::map<int, int, std::less<int>, MatlabAlloc<std::pair<const int, int>>>
      m;
    for (int i = 0; i < 10; ++i)
      m[i] = i * i;
    EXPECT_EQ(m[9], 81);
    MatlabString s("a configuration string long enough to need a block");
    EXPECT_GT(standin::persistentBlocks(), 0);
  }
  // The map nodes and the string went out of scope above, so the count must be back at the
  // baseline.
  EXPECT_EQ(standin::liveBlocks(), blocks);
}

TEST(DiagnosticOutput, MessageIsPrintedAsData)
{
  (void)standin::takeOutput();
  // The text holds a conversion specifier that must come out literally. Each message ends with a
  // newline, so the empty one prints a bare newline.
  printMsgStdout("100%d done");
  printMsgStdout("");
  EXPECT_EQ(standin::takeOutput(), "100%d done\n\n");
}

TEST(DiagnosticOutput, NumbersThroughTheSharedBuffer)
{
  (void)standin::takeOutput();
  mycout << "i=" << -42 << " v=" << 0.5 << "\n";
  EXPECT_EQ(standin::takeOutput(), "i=-42 v=0.500000\n");
}

TEST(DiagnosticOutput, HugeDoubleIsCutToTheBuffer)
{
  (void)standin::takeOutput();
  mycout << 1e300;
  std::string out = standin::takeOutput();
  // In fixed notation 1e300 has 301 digits before the point. The output stops at buffSize - 1
  // characters, which leaves room for the terminating null.
  EXPECT_EQ(out.size(), static_cast<std::size_t>(PrintToStdout::buffSize - 1));
  EXPECT_EQ(out.substr(0, 4), "1000");
  EXPECT_EQ(std::strlen(PrintToStdout::sbuff),
            static_cast<std::size_t>(PrintToStdout::buffSize - 1));
}

// A generator with a known sequence.
class CountingGenerator : public Generator
{
public:
  double devUniform() override { return 0.25 * ++calls; }
  int calls = 0;
};

double drawTwice(Generator* g)
{
  return 2.0 * g->devUniform();
}

TEST(NullaryBinder, EachCallDrawsAgain)
{
  CountingGenerator g;
  BinderOnly<PointerToUnaryFunction<Generator*, double>> draw(
    ptrFun(drawTwice), &g);
  const NullaryFunc<double>& f = draw;
  // The first draw gives 2 * 0.25 = 0.5 and the second 2 * 0.5 = 1.0. A value stored at binding
  // time would repeat 0.5.
  EXPECT_EQ(f(), 0.5);
  EXPECT_EQ(f(), 1.0);
  EXPECT_EQ(g.calls, 2);
}

} // namespace
