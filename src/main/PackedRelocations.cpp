// Linked in only where the linker packs relative relocations without
// marking the binary for it: the loader runs a packed binary only when it
// names the loader's version for packed relocations, which a reference to
// that version's marker does.
extern "C" {
__asm__(".symver varnet_packed_relocations, GLIBC_ABI_DT_RELR@GLIBC_ABI_DT_RELR");
extern char varnet_packed_relocations __attribute__((weak));
extern char* const varnet_packed_relocations_mark;
__attribute__((used, retain)) char* const varnet_packed_relocations_mark = &varnet_packed_relocations;
}
