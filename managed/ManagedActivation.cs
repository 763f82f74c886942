using System;
using System.IO;
using System.Reflection;
using System.Runtime.InteropServices;

namespace Kestrane.Activation
{
    // Entry points the native side runs in the default domain. Both have the
    // shape ICLRRuntimeHost::ExecuteInDefaultAppDomain requires, static int M(string),
    // and neither lets an exception reach the native caller.
    public static class ManagedActivation
    {
        // Activate's return values; anything but RecordWritten means the record
        // was not (fully) written and the native side reports that instead.
        public const int RecordWritten = 0;
        private const int InvalidAddress = unchecked((int)0x80070057);  // E_INVALIDARG
        private const int ReportFailed = unchecked((int)0x8000FFFF);    // E_UNEXPECTED

        // Loads the add-in named by the record at `recordAddress`, creates its
        // Connect object and writes back which step ended the attempt.
        public static int Activate(string recordAddress)
        {
            try
            {
                IntPtr address;
                if (!NativeAddress.TryParse(recordAddress, out address)) return InvalidAddress;
                unsafe
                {
                    Run((ActivationRecord*)address);
                }
                return RecordWritten;
            }
            catch
            {
                return ReportFailed;
            }
        }

        // Frees a handle written into ObjectHandle by Activate.
        public static int ReleaseHandle(string handleAddress)
        {
            try
            {
                IntPtr address;
                if (!NativeAddress.TryParse(handleAddress, out address)) return InvalidAddress;
                GCHandle.FromIntPtr(address).Free();
                return 0;
            }
            catch (Exception e)
            {
                return Marshal.GetHRForException(e);
            }
        }

        private static unsafe void Run(ActivationRecord* record)
        {
            record->Step = (int)ActivationStep.Exception;
            record->HResult = 0;
            record->ErrorText = IntPtr.Zero;
            record->ErrorTextLength = 0;
            record->Unknown = IntPtr.Zero;
            record->ObjectHandle = IntPtr.Zero;
            try
            {
                object connect;
                ActivationStep step = CreateConnect(
                    Marshal.PtrToStringUni(record->ModuleDirectory),
                    Marshal.PtrToStringUni(record->AssemblyPath),
                    Marshal.PtrToStringUni(record->TypeName),
                    out connect);
                if (step == ActivationStep.Created) HandOver(connect, record);
                record->Step = (int)step;
            }
            catch (Exception e)
            {
                Report(e, record);
            }
        }

        private static ActivationStep CreateConnect(string moduleDirectory, string assemblyPath,
                                                    string typeName, out object connect)
        {
            connect = null;
            if (!File.Exists(assemblyPath)) return ActivationStep.MissingAssembly;
            ShimAssemblyResolver.Ensure(moduleDirectory);
            Assembly assembly = Assembly.LoadFrom(assemblyPath);
            if (assembly == null) return ActivationStep.AssemblyNull;
            Type type = assembly.GetType(typeName, true, false);
            if (type == null) return ActivationStep.TypeNull;
            connect = Activator.CreateInstance(type);
            return connect == null ? ActivationStep.InstanceNull : ActivationStep.Created;
        }

        // The handle keeps the object alive for the shim; the IUnknown's one
        // reference belongs to the native side from here on.
        private static unsafe void HandOver(object connect, ActivationRecord* record)
        {
            GCHandle handle = GCHandle.Alloc(connect);
            IntPtr unknown;
            try
            {
                unknown = Marshal.GetIUnknownForObject(connect);
            }
            catch
            {
                handle.Free();
                throw;
            }
            record->Unknown = unknown;
            record->ObjectHandle = GCHandle.ToIntPtr(handle);
        }

        private static unsafe void Report(Exception e, ActivationRecord* record)
        {
            record->Step = (int)ActivationStep.Exception;
            record->HResult = Marshal.GetHRForException(e);
            string text;
            try
            {
                text = e.ToString();
            }
            catch
            {
                // An add-in's exception may override ToString and fail there.
                text = e.GetType().FullName;
            }
            record->ErrorText = Marshal.StringToCoTaskMemUni(text);
            record->ErrorTextLength = text.Length;
        }
    }
}
