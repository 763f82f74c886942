// The plug-in's dependency, installed beside the add-in.
namespace KestraneE2E
{
    public static class Dependency
    {
        public static string Greeting() { return "hello from the dependency"; }
    }
}
