// Linked into every program of a thread-sanitizer build. The sanitizer looks
// this hook up in the program itself, so it cannot live in a shared library.
//
// The UDT library is not built for the thread sanitizer: what it does inside
// (its own threads share state it guards in ways the sanitizer cannot see) is
// not reported: a report is dropped when the library's code is on one of its
// stacks. Our side of every call stays checked. (The sanitizer ends a program
// that unloads a library named by a called_from_lib rule, and the control
// module, which links the library, is unloaded.)
extern "C" const char* __tsan_default_suppressions() {
    return "race:libudt.so\n"
           "mutex:libudt.so\n"
           "deadlock:libudt.so\n";
}
