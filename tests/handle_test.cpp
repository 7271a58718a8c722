#include "support/Handle.h"

#include "host/StandInHost.h"

#include <gtest/gtest.h>

namespace {

// Counts its own destructions.
struct Probe
{
  explicit Probe(int* d) : deaths(d) {}
  // Virtual because a DerivedProbe may be deleted through a Probe pointer. The int behind deaths
  // must outlive the probe.
  virtual ~Probe() { ++*deaths; }
  int* deaths;
};

struct DerivedProbe : Probe
{
  using Probe::Probe;
};

// An object that holds a handle to another, to test nested assignment.
struct Node
{
  Handle<Node> next;
};

TEST(HandleOwnership, LastOfThreeCopiesDeletesOnce)
{
  int deaths = 0;
  // The handles live on the heap so that the test picks the order of their destruction, the
  // original first.
  auto* h1 = new Handle<Probe>(new Probe(&deaths), true);
  auto* h2 = new Handle<Probe>(*h1);
  auto* h3 = new Handle<Probe>(*h2);
  EXPECT_EQ(h3->refCount(), 3);
  delete h1;
  delete h2;
  EXPECT_EQ(deaths, 0);
  delete h3;
  EXPECT_EQ(deaths, 1);
}

TEST(HandleOwnership, NonOwningNeverDeletesAndFreesItsCounter)
{
  int deaths = 0;
  Probe p(&deaths);
  long before = standin::liveBlocks();
  {
    Handle<Probe> h(&p, false);
    Handle<Probe> c(h);
    EXPECT_EQ(standin::liveBlocks(), before + 1); // the counter
  }
  EXPECT_EQ(deaths, 0);
  EXPECT_EQ(standin::liveBlocks(), before);
}

TEST(HandleOwnership, ConvertingCopySharesCounterAndDeletesDerivedCompletely)
{
  int deaths = 0;
  Handle<Probe> base;
  {
    Handle<DerivedProbe> d(new DerivedProbe(&deaths), true);
    // The converted temporary is gone by the end of this statement, which leaves d and base as
    // holders, hence a count of 2.
    base = Handle<Probe>(d);
    EXPECT_EQ(d.refCount(), 2);
    EXPECT_EQ(base.p(), d.p());
  }
  EXPECT_EQ(deaths, 0);
  base.changeRep(nullptr);
  EXPECT_EQ(deaths, 1);
}

TEST(HandleChangeRep, SamePointerChangesNothing)
{
  int deaths = 0;
  Probe* p = new Probe(&deaths);
  Handle<Probe> h(p, true);
  // The false is ignored along with the unchanged pointer: h stays owner, so the later change to
  // null still deletes the probe.
  h.changeRep(p, false);
  EXPECT_TRUE(h.isOwner());
  EXPECT_EQ(h.refCount(), 1);
  h.changeRep(nullptr, false);
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(h.p(), nullptr);
  EXPECT_EQ(h.refCount(), 0);
}

TEST(HandleChangeRep, LeavesOtherCopiesOnTheOldObject)
{
  int deaths = 0;
  Handle<Probe> a(new Probe(&deaths), true);
  Handle<Probe> b(a);
  Probe* old = a.p();
  a.changeRep(new Probe(&deaths), true);
  EXPECT_EQ(b.p(), old);
  EXPECT_EQ(b.refCount(), 1);
  EXPECT_EQ(deaths, 0);
}

TEST(HandleAssign, SharedOrSelfAssignmentKeepsCount)
{
  int deaths = 0;
  Handle<Probe> a(new Probe(&deaths), true);
  Handle<Probe> b(a);
  a = b;
  EXPECT_EQ(a.refCount(), 2);
  Handle<Probe>& self = a;
  a = self;
  EXPECT_EQ(a.refCount(), 2);
  EXPECT_EQ(deaths, 0);
}

TEST(HandleAssign, AssignFromHandleInsideTheReleasedObject)
{
  // head owns n1, n1 owns n2; head = n1->next releases n1 (the holder of
  // the source) and must still end up on n2.
  Handle<Node> head(new Node, true);
  head->next.changeRep(new Node, true);
  Node* n2 = head->next.p();
  // The source handle lies inside n1, which this assignment destroys. n2 must gain its new holder
  // before n1 goes, or it would die with n1's handle; its count goes 1, 2, 1.
  head = head->next;
  EXPECT_EQ(head.p(), n2);
  EXPECT_EQ(head.refCount(), 1);
}

TEST(HandleDeassoc, SoleHolderGetsObjectBack)
{
  int deaths = 0;
  Probe* p = new Probe(&deaths);
  Handle<Probe> h(p, true);
  h.deassoc();
  EXPECT_EQ(h.p(), nullptr);
  EXPECT_EQ(deaths, 0);
  // After deassoc no handle owns the probe, so the test deletes it.
  delete p;
}

TEST(HandleDeassoc, RefusedOnSharedOrEmptyHandle)
{
  int deaths = 0;
  Handle<Probe> a(new Probe(&deaths), true);
  Handle<Probe> b(a);
  try {
    a.deassoc();
    FAIL();
  } catch (const WrongStatusException& e) {
    // A match at position 0 checks only the prefix, leaving the line number open.
    EXPECT_EQ(e.msg().rfind("Cannot be deassociated\nFile: quarn/Handle", 0),
              0u);
  }
  EXPECT_EQ(a.refCount(), 2);
  Handle<Probe> empty;
  EXPECT_THROW(empty.deassoc(), WrongStatusException);
}

TEST(HandleZeroHandle, AccessTextsCarryFixedLines)
{
  Handle<Probe> h;
  try {
    // The arrow operator throws first, so the assignment never runs.
    h->deaths = nullptr;
    FAIL();
  } catch (const WrongStatusException& e) {
    EXPECT_EQ(e.msg(),
              "This is the zero handle\nFile: quarn/Handle (line 241)");
  }
  try {
    (void)*h;
    FAIL();
  } catch (const WrongStatusException& e) {
    EXPECT_EQ(e.msg(),
              "This is the zero handle\nFile: quarn/Handle (line 379)");
  }
}

} // namespace
