// A DLL planted where the elevated host must never load it from.
extern "C" __declspec(dllexport) int velunarPlanted() {
    return 42;
}
