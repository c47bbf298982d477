// Linked into every program of a thread-sanitizer build. The sanitizer looks
// this hook up in the program itself, so it cannot live in a shared library.
//
// The UDT library is not built for the thread sanitizer: what it does inside
// (its own threads share state it guards in ways the sanitizer cannot see) is
// not reported. Our side of every call stays checked.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libudt.so\n"; }
