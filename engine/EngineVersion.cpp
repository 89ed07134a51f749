// The engine library; its classes live in the files beside this one.
namespace kestran_engine_detail {
int EngineLibraryMarker()
{
    return 1;
}
} // namespace kestran_engine_detail
