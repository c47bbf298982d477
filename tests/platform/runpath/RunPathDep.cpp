// The library the run-path test modules need, named by its path.

extern "C" __attribute__((visibility("default"))) int ovixRunPathDep() {
    return 1;
}
