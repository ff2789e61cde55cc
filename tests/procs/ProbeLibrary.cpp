// C linkage and default visibility let a lookup by plain name find it.
extern "C" __attribute__((visibility("default"))) int ProbeLibraryAnswer() {
    return 42;
}
