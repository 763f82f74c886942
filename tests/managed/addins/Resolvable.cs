// An assembly that only the resolver's folder holds.
namespace KestraneTestResolvable
{
    public static class Marker
    {
    }
}
