using System;
using System.IO;
using System.Runtime.InteropServices;
using KestraneTest;

namespace KestraneE2E
{
    // Notes its construction and does nothing else: the base of the add-ins
    // whose activation is meant to fail.
    public class QuietExtensibility : IDTExtensibility2
    {
        public QuietExtensibility() { Journal.Write("constructed"); }
        public virtual void OnConnection(object application, int connectMode, object addInInst, IntPtr custom) {}
        public void OnDisconnection(int removeMode, IntPtr custom) {}
        public int OnAddInsUpdate(IntPtr custom) { return 0; }
        public void OnStartupComplete(IntPtr custom) {}
        public int OnBeginShutdown(IntPtr custom) { return 0; }
    }

    // What the add-in saw, one line per event, in journal.txt beside the
    // assembly, where the native test reads it back.
    public static class Journal
    {
        public static void Write(string line)
        {
            string folder = Path.GetDirectoryName(typeof(Journal).Assembly.Location);
            File.AppendAllText(Path.Combine(folder, "journal.txt"), line + "\n");
        }

        // The COM identity of an object handed in by the native side, as hex.
        public static string Identity(object comObject)
        {
            if (comObject == null) return "null";
            IntPtr unknown = Marshal.GetIUnknownForObject(comObject);
            Marshal.Release(unknown);
            return unknown.ToInt64().ToString("x");
        }
    }
}
