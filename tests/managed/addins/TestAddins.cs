using System;
using System.IO;
using System.Reflection;
using System.Threading;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using Kestrane.Activation;

// Lets "System.Nullable`1[KestraneTest.Value]" be looked up in this assembly:
// the one type whose Activator.CreateInstance gives back null.
[assembly: TypeForwardedTo(typeof(Nullable<>))]

namespace KestraneTest
{
    public struct Value
    {
    }

    public class Extensibility : IDTExtensibility2
    {
        public void OnConnection(object application, int connectMode, object addInInst, IntPtr custom) {}
        public void OnDisconnection(int removeMode, IntPtr custom) {}
        public int OnAddInsUpdate(IntPtr custom) { return 0; }
        public void OnStartupComplete(IntPtr custom) {}
        public int OnBeginShutdown(IntPtr custom) { return 0; }
    }

    // Everything the shim asks for.
    [ComVisible(true), Guid("3E0B9C1A-6F4D-4B8E-9A57-1C2D3E4F5A61"), ClassInterface(ClassInterfaceType.None)]
    public class Connect : Extensibility, IRibbonExtensibility
    {
        public string GetCustomUI(string ribbonId) { return "ribbon for " + ribbonId; }
    }

    // Answers IDTExtensibility2 but not IRibbonExtensibility.
    [ComVisible(true), Guid("3E0B9C1A-6F4D-4B8E-9A57-1C2D3E4F5A62"), ClassInterface(ClassInterfaceType.None)]
    public class ExtensibilityOnlyConnect : Extensibility
    {
    }

    [ComVisible(true), Guid("3E0B9C1A-6F4D-4B8E-9A57-1C2D3E4F5A63"), ClassInterface(ClassInterfaceType.None)]
    public class ThrowingConnect : Connect
    {
        public ThrowingConnect() { throw new InvalidOperationException("ThrowingConnect refuses to be created"); }
    }

    // Remembers the latest instance weakly, so a probe can tell whether
    // anything still keeps it alive.
    [ComVisible(true), Guid("3E0B9C1A-6F4D-4B8E-9A57-1C2D3E4F5A64"), ClassInterface(ClassInterfaceType.None)]
    public class TrackedConnect : Connect
    {
        public static WeakReference Latest;
        public TrackedConnect() { Latest = new WeakReference(this); }
    }

    // Looks into Kestrane.Activation from inside the process it runs in.
    [ComVisible(true), Guid("9D0F5B6E-2A41-4C3B-8E7D-6A5B4C3D2E10")]
    [InterfaceType(ComInterfaceType.InterfaceIsIUnknown)]
    public interface IActivationProbe
    {
        [return: MarshalAs(UnmanagedType.BStr)] string BaseDirectory();
        int HandlerCount();
        void Ensure([MarshalAs(UnmanagedType.LPWStr)] string baseDirectory);
        // The file the resolver loaded for `requestedName`, or null.
        [return: MarshalAs(UnmanagedType.BStr)] string Resolve([MarshalAs(UnmanagedType.BStr)] string requestedName);
        int IsPlainFileName([MarshalAs(UnmanagedType.BStr)] string name);
        int IsLatestTrackedAlive();
        // Puts the resolver back to unhooked, lets `threads` threads call
        // Ensure at the same instant, `rounds` times, and gives the largest
        // number of subscribed handlers seen after a round.
        int MostHandlersAfterConcurrentEnsure([MarshalAs(UnmanagedType.LPWStr)] string baseDirectory, int threads,
                                              int rounds);
        // The file Resolve loaded for `requestedName`, asked by the assembly at
        // `requesterPath` (none when empty), as if this helper had been
        // ensured with each of `ownFolders` in turn and another product's
        // helper served `otherFolders` (both separated by '|'); or null. The
        // resolver's state is put back afterwards.
        [return: MarshalAs(UnmanagedType.BStr)]
        string ResolveAmongProducts([MarshalAs(UnmanagedType.BStr)] string requestedName,
                                    [MarshalAs(UnmanagedType.BStr)] string requesterPath,
                                    [MarshalAs(UnmanagedType.BStr)] string ownFolders,
                                    [MarshalAs(UnmanagedType.BStr)] string otherFolders);
    }

    [ComVisible(true), Guid("3E0B9C1A-6F4D-4B8E-9A57-1C2D3E4F5A65"), ClassInterface(ClassInterfaceType.None)]
    public class ActivationProbe : IActivationProbe
    {
        public string BaseDirectory() { return ShimAssemblyResolver.BaseDirectory; }

        // How often Resolve is subscribed to the domain's AssemblyResolve event.
        public int HandlerCount()
        {
            FieldInfo field = typeof(AppDomain).GetField("AssemblyResolve", BindingFlags.NonPublic | BindingFlags.Instance)
                              ?? typeof(AppDomain).GetField("_AssemblyResolve", BindingFlags.NonPublic | BindingFlags.Instance);
            if (field == null) throw new MissingFieldException("AppDomain", "AssemblyResolve");
            var handlers = (Delegate)field.GetValue(AppDomain.CurrentDomain);
            int count = 0;
            if (handlers == null) return count;
            foreach (Delegate handler in handlers.GetInvocationList())
                if (handler.Method.DeclaringType == typeof(ShimAssemblyResolver)) ++count;
            return count;
        }

        public void Ensure(string baseDirectory) { ShimAssemblyResolver.Ensure(baseDirectory); }

        public string Resolve(string requestedName)
        {
            Assembly found = ShimAssemblyResolver.Resolve(null, new ResolveEventArgs(requestedName));
            return found == null ? null : found.Location;
        }

        public int IsPlainFileName(string name) { return ShimAssemblyResolver.IsPlainFileName(name) ? 1 : 0; }

        public int MostHandlersAfterConcurrentEnsure(string baseDirectory, int threads, int rounds)
        {
            FieldInfo hooked = typeof(ShimAssemblyResolver).GetField("hooked", BindingFlags.NonPublic | BindingFlags.Static);
            if (hooked == null) throw new MissingFieldException("ShimAssemblyResolver", "hooked");
            int most = 0;
            for (int round = 0; round < rounds; ++round)
            {
                for (int i = HandlerCount(); i > 0; --i) AppDomain.CurrentDomain.AssemblyResolve -= ShimAssemblyResolver.Resolve;
                hooked.SetValue(null, 0);
                var start = new Barrier(threads);
                var workers = new Thread[threads];
                for (int t = 0; t < threads; ++t)
                {
                    workers[t] = new Thread(() => { start.SignalAndWait(); ShimAssemblyResolver.Ensure(baseDirectory); });
                    workers[t].Start();
                }
                foreach (Thread worker in workers) worker.Join();
                most = Math.Max(most, HandlerCount());
            }
            return most;
        }

        public string ResolveAmongProducts(string requestedName, string requesterPath, string ownFolders,
                                           string otherFolders)
        {
            const BindingFlags Private = BindingFlags.NonPublic | BindingFlags.Static;
            Type folders = typeof(ShimAssemblyResolver).Assembly.GetType(
                typeof(ShimAssemblyResolver).Namespace + ".InstallationFolders", true);
            FieldInfo own = folders.GetField("own", Private);
            FieldInfo baseDirectory = typeof(ShimAssemblyResolver).GetField("baseDirectory", Private);
            FieldInfo sharedKey = folders.GetField("SharedKey", Private);
            if (own == null || baseDirectory == null || sharedKey == null)
                throw new MissingFieldException("InstallationFolders", "own, SharedKey or baseDirectory");
            string key = (string)sharedKey.GetValue(null);
            AppDomain domain = AppDomain.CurrentDomain;
            object savedOwn = own.GetValue(null), savedBase = baseDirectory.GetValue(null), savedShared = domain.GetData(key);
            try
            {
                own.SetValue(null, new string[0]);
                domain.SetData(key, Array.ConvertAll(otherFolders.Split(new[] {'|'}, StringSplitOptions.RemoveEmptyEntries),
                                                     folder => Path.GetFullPath(folder)));
                foreach (string folder in ownFolders.Split('|')) ShimAssemblyResolver.Ensure(folder);
                Assembly requester = requesterPath.Length == 0 ? null : Assembly.LoadFrom(requesterPath);
                Assembly found = ShimAssemblyResolver.Resolve(null, new ResolveEventArgs(requestedName, requester));
                return found == null ? null : found.Location;
            }
            finally
            {
                own.SetValue(null, savedOwn);
                baseDirectory.SetValue(null, savedBase);
                domain.SetData(key, savedShared);
            }
        }

        public int IsLatestTrackedAlive()
        {
            GC.Collect();
            GC.WaitForPendingFinalizers();
            GC.Collect();
            return TrackedConnect.Latest != null && TrackedConnect.Latest.IsAlive ? 1 : 0;
        }
    }
}
