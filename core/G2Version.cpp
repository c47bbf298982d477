// Placeholder translation unit so the core library always has one source.
namespace Ovix {
extern const char kCoreLibraryName[] = "ovix_core";
}
