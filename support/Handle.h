#ifndef CORVASH_SUPPORT_HANDLE_H
#define CORVASH_SUPPORT_HANDLE_H

#include "support/SourceNames.h"
#include "support/StandardException.h"
#include "support/global.h"

// Shared counter of all handles that hold one object through copies.
struct HandleCounter
{
  int refCount;
  bool owns;
};

// Reference-counted pointer to one heap object. The last holder deletes the
// object only when the handles own it; an empty handle holds neither object
// nor counter.
template <class T>
class Handle
{
  template <class S>
  friend class Handle;

public:
  Handle() : rep(nullptr), cnt(nullptr) {}

  explicit Handle(T* p, bool owns = true) : rep(p), cnt(nullptr)
  {
    if (p != nullptr)
      cnt = new HandleCounter{1, owns};
  }

  Handle(const Handle& h) : rep(h.rep), cnt(h.cnt) { incrRefCount(); }

  // Converting copy: views the object of a handle of a derived class as T,
  // sharing the same counter.
  template <class S>
  Handle(const Handle<S>& h) : rep(h.rep), cnt(h.cnt)
  {
    incrRefCount();
  }

  virtual ~Handle() { decrRefCount(); }

  // The new reference is taken before the old one goes, so that assigning a
  // handle that is (or is held by) the current object stays safe.
  Handle& operator=(const Handle& h)
  {
    if (this != &h && (rep != h.rep || cnt != h.cnt)) {
      T* newRep = h.rep;
      HandleCounter* newCnt = h.cnt;
      if (newCnt != nullptr)
        ++newCnt->refCount;
      decrRefCount();
      rep = newRep;
      cnt = newCnt;
    }
    return *this;
  }

  virtual void changeRep(T* p, bool owns = true)
  {
    if (p == rep)
      return;
    decrRefCount();
    rep = p;
    cnt = nullptr;
    if (p != nullptr)
      cnt = new HandleCounter{1, owns};
  }

  // Detaches the sole holder from its object without deleting it.
  virtual void deassoc()
  {
    if (cnt == nullptr || cnt->refCount != 1)
      throw WrongStatusException("Cannot be deassociated",
                                 CORVASH_HERE(SrcName::Handle));
    delete cnt;
    cnt = nullptr;
    rep = nullptr;
  }

  T* operator->() const
  {
    if (rep == nullptr)
      CORVASH_THROW_AT(WrongStatusException, "This is the zero handle",
                       siteMemberAccess);
    return rep;
  }

  T& operator*() const
  {
    if (rep == nullptr)
      CORVASH_THROW_AT(WrongStatusException, "This is the zero handle",
                       siteDereference);
    return *rep;
  }

  // Unchecked access: null for an empty handle.
  T* p() const { return rep; }

  // Holders of the object, 0 for an empty handle (for tests and checks).
  int refCount() const { return cnt != nullptr ? cnt->refCount : 0; }
  bool isOwner() const { return cnt != nullptr && cnt->owns; }

protected:
  virtual void deleteRep()
  {
    if (rep == nullptr) {
      printMsgStdout(
        "INTERNAL ERROR (Handle::deleteRep): Called with zero pointer!");
      return;
    }
    delete rep;
    rep = nullptr;
  }

  void incrRefCount()
  {
    if (cnt != nullptr)
      ++cnt->refCount;
  }

// GCC 12 cannot see that the holder count keeps a shared counter alive
// until the last copy releases it, and warns on every pair of copies.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif
  void decrRefCount()
  {
    HandleCounter* c = cnt;
    if (c == nullptr || c->refCount-- != 1)
      return;
    bool owned = c->owns;
    cnt = nullptr;
    delete c;
    if (owned)
      deleteRep();
    rep = nullptr;
  }
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic pop
#endif

  T* rep;
  HandleCounter* cnt;

private:
  // Empty-handle failures; callers rely on their lines.
  static constexpr ThrowSite siteMemberAccess{SrcName::Handle, 241};
  static constexpr ThrowSite siteDereference{SrcName::Handle, 379};
};

// The shared empty handle of T, the default value of handle parameters.
template <class T>
class HandleZero
{
public:
  static const Handle<T> zeroH;
};

template <class T>
const Handle<T> HandleZero<T>::zeroH;

#endif
