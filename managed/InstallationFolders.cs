using System;
using System.IO;
using System.Reflection;

namespace Kestrane.Activation
{
    // The installation folders of every product whose helper runs in this
    // domain. Each product has a helper of its own, and every helper's
    // resolver hears every request the runtime cannot satisfy; the first to
    // answer wins. The list lets a resolver leave another product's request
    // to that product's resolver.
    internal static class InstallationFolders
    {
        // The helpers of all products find the list under this name, so it
        // never changes; the list holds strings only, a type they all share.
        private const string SharedKey = "ShimAssemblyResolver.InstallationFolders";

        // The folders this helper claimed; the shared list holds every helper's.
        private static volatile string[] own = new string[0];

        private static StringComparison PathComparison
        {
            get { return Path.DirectorySeparatorChar == '\\' ? StringComparison.OrdinalIgnoreCase : StringComparison.Ordinal; }
        }

        internal static void Claim(string directory)
        {
            string folder = FullFolder(directory);
            if (folder == null) return;
            AppDomain domain = AppDomain.CurrentDomain;
            // The helpers share no type of their own to lock on; the domain
            // object is one every helper can take.
            lock (domain)
            {
                own = With(own, folder);
                domain.SetData(SharedKey, With(domain.GetData(SharedKey) as string[] ?? new string[0], folder));
            }
        }

        // True when of all products' folders the one that holds `requester`
        // most closely is another helper's. A request without a requester,
        // or from outside every folder, is anyone's.
        internal static bool HeldByAnother(Assembly requester)
        {
            string location = LocationOf(requester);
            string[] all = AppDomain.CurrentDomain.GetData(SharedKey) as string[];
            if (location == null || all == null) return false;
            string closest = null;
            foreach (string folder in all)
            {
                if (Holds(folder, location) && (closest == null || folder.Length > closest.Length)) closest = folder;
            }
            return closest != null && IndexOf(own, closest) < 0;
        }

        private static string FullFolder(string directory)
        {
            if (string.IsNullOrWhiteSpace(directory)) return null;
            try
            {
                string full = Path.GetFullPath(directory);
                string trimmed = full.TrimEnd(Path.DirectorySeparatorChar, Path.AltDirectorySeparatorChar);
                return trimmed.Length == 0 ? full : trimmed;
            }
            catch (Exception)
            {
                // A folder that is no path holds nothing.
                return null;
            }
        }

        private static string LocationOf(Assembly requester)
        {
            if (requester == null || requester.IsDynamic) return null;
            try
            {
                string location = requester.Location;
                return string.IsNullOrEmpty(location) ? null : Path.GetFullPath(location);
            }
            catch (Exception)
            {
                // Loaded from bytes, or from a path the runtime will not tell.
                return null;
            }
        }

        private static bool Holds(string folder, string location)
        {
            char last = folder[folder.Length - 1];
            string prefix = last == Path.DirectorySeparatorChar || last == Path.AltDirectorySeparatorChar
                                ? folder
                                : folder + Path.DirectorySeparatorChar;
            return location.StartsWith(prefix, PathComparison);
        }

        private static int IndexOf(string[] folders, string folder)
        {
            for (int i = 0; i < folders.Length; ++i)
            {
                if (string.Equals(folders[i], folder, PathComparison)) return i;
            }
            return -1;
        }

        private static string[] With(string[] folders, string folder)
        {
            if (IndexOf(folders, folder) >= 0) return folders;
            string[] longer = new string[folders.Length + 1];
            folders.CopyTo(longer, 0);
            longer[folders.Length] = folder;
            return longer;
        }
    }
}
