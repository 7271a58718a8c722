#include "matrix/MatTimeStamp.h"

#include "support/SourceNames.h"
#include "support/StandardException.h"

#include <climits>
#include <cstdio>
#include <string>

namespace {

// The stale-view text; the caller's location is part of the message.
std::string staleText(const char* what, const char* file, int line)
{
  std::string text(what);
  if (file != nullptr) {
    char num[16];
    std::snprintf(num, sizeof num, "%d", line);
    text += " (file: ";
    text += file;
    text += ", line: ";
    text += num;
    text += ")";
  }
  return text;
}

} // namespace

bool MatTimeStamp::checkTS(const char* file, int line, bool silent) const
{
  const MatTimeStamp* root = getBaseObj();
  if (root == nullptr)
    return true;
  if (buffWatch == nullptr)
    throw InternalException("MatTimeStamp::checkTS: buffWatch==0, baseObj!=0 "
                            "(base object has no mem watcher)",
                            CORVASH_HERE(SrcName::MatTimeStamp));
  // Tested before the root is touched: a root that gave its block up may
  // already be destroyed.
  if (buffWatch->ownerReleased) {
    if (silent)
      return false;
    throw MaskObjectException(
      staleText("Parent object of mask has changed buffer association", file,
                line)
        .c_str());
  }
  if (root->getTS() == ts)
    return true;
  if (silent)
    return false;
  throw MaskObjectException(
    staleText("Parent object of mask has changed size", file, line).c_str());
}

void MatTimeStamp::incrTS()
{
  // Wraps around without signed overflow, skipping 0.
  ts = ts == INT_MAX ? INT_MIN : ts + 1;
  if (ts == 0)
    ts = 1;
}

int MatTimeStamp::getTS() const
{
  return ts;
}

void MatTimeStamp::deassocBuff()
{
  if (buffWatch == nullptr)
    return;
  if (!isMask())
    buffWatch->ownerReleased = true;
  if (--buffWatch->refCount == 0)
    delete buffWatch;
  buffWatch = nullptr;
}
