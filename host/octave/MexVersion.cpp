// The host's module convention for the Linux MEX format: besides
// mexFunction every plug-in exports mexVersion, which the host's build glue
// normally supplies. One copy of it is compiled into every module built by
// corvash_add_mex (cmake/Octave.cmake).

extern "C" const char* mexVersion();

extern "C" const char* mexVersion()
{
  return "MATLAB R13 native";
}
