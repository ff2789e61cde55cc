// The product's support library. The setup program only copies it; its one entry
// tells the product which release of the library it has loaded.
extern "C" __attribute__((visibility("default"))) const char* QuilletVersion() {
    return "5.2";
}
