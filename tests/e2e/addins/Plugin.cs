using System.IO;

// A plug-in the working add-in loads from a folder of its own. Its
// dependency lies in the installation folder, where the plug-in's own
// probing never looks: the shim's resolver is what finds it.
namespace KestraneE2E
{
    public static class Plugin
    {
        public static string Describe()
        {
            return Dependency.Greeting() + " in " + Path.GetDirectoryName(typeof(Dependency).Assembly.Location);
        }
    }
}
