#ifndef CORVASH_SUPPORT_X87PRECISION_H
#define CORVASH_SUPPORT_X87PRECISION_H

// On 32-bit x86 the C runtime computes exp, log, log1p, sin and lgamma on
// the x87 unit (mingw's runtime in corvash.dll and in the GSL it binds,
// glibc's in corvash.mexglx), whose results depend on the precision control
// of the x87 control word. That word belongs to the host (a Windows host
// runs at 53 bits, a mingw program at 64), so the module sets the word that
// it is tested with for the time of a call and gives the host's back.
// Elsewhere the arithmetic does not use the unit and this does nothing.
class X87Precision
{
public:
#if defined(__i386__) && defined(__GNUC__)
  // 64-bit precision, rounding to nearest, every exception masked: the
  // word that the x87 unit starts with (fninit) and the tests run at.
  static constexpr unsigned short moduleWord = 0x37F;

  X87Precision()
  {
    __asm__ volatile("fnstcw %0" : "=m"(hostWord));
    __asm__ volatile("fldcw %0" : : "m"(moduleWord));
  }
  ~X87Precision()
  {
    __asm__ volatile("fldcw %0" : : "m"(hostWord));
  }
#else
  X87Precision() {}
  ~X87Precision() {}
#endif
  X87Precision(const X87Precision&) = delete;
  X87Precision& operator=(const X87Precision&) = delete;

#if defined(__i386__) && defined(__GNUC__)
private:
  unsigned short hostWord;
#endif
};

#endif
