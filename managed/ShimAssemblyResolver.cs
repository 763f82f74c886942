using System;
using System.IO;
using System.Reflection;
using System.Threading;

namespace Kestrane.Activation
{
    // Lets the runtime find an add-in's own dependencies in the shim's folder:
    // simple name + ".dll" there, nothing else, and never outside that folder.
    // A request from another product's installation is left to that product.
    public static class ShimAssemblyResolver
    {
        // Folder that missing assemblies are looked for in; replaced by every Ensure.
        private static volatile string baseDirectory;

        // 1 once Resolve is subscribed; it is subscribed once per process,
        // even when two threads activate at once.
        private static int hooked;

        internal static string BaseDirectory { get { return baseDirectory; } }

        public static void Ensure(string directory)
        {
            baseDirectory = directory;
            InstallationFolders.Claim(directory);
            if (Interlocked.CompareExchange(ref hooked, 1, 0) == 0)
                AppDomain.CurrentDomain.AssemblyResolve += Resolve;
        }

        // Version, culture and public key token of the request are not compared.
        // Errors raised while reading the name or loading go back to the runtime.
        public static Assembly Resolve(object sender, ResolveEventArgs args)
        {
            string folder = baseDirectory;
            if (string.IsNullOrWhiteSpace(folder)) return null;
            if (InstallationFolders.HeldByAnother(args.RequestingAssembly)) return null;
            string simpleName = new AssemblyName(args.Name).Name;
            if (!IsPlainFileName(simpleName)) return null;
            string candidate = Path.Combine(folder, simpleName + ".dll");
            return File.Exists(candidate) ? Assembly.LoadFrom(candidate) : null;
        }

        // A name that Path.Combine could turn into a path outside BaseDirectory
        // is refused. Both separators count everywhere: the same requests reach
        // the Windows and the Linux build.
        internal static bool IsPlainFileName(string name)
        {
            if (string.IsNullOrEmpty(name) || name == "." || name == "..") return false;
            // Before IsPathRooted, which raises on characters that are invalid in a path.
            if (name.IndexOfAny(Path.GetInvalidFileNameChars()) >= 0) return false;
            if (name.IndexOf('/') >= 0 || name.IndexOf('\\') >= 0) return false;
            return !Path.IsPathRooted(name);
        }
    }
}
