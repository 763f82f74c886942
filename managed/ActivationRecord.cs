using System;
using System.Runtime.InteropServices;

namespace Kestrane.Activation
{
    // Mirrors ActivationRecord in platform/managed_runtime.h field for field.
    // Blittable, natural alignment, so both sides agree on every offset:
    //
    //   field             x86  x64
    //   ModuleDirectory     0    0   in: NUL-terminated UTF-16, owned by the caller
    //   AssemblyPath        4    8   in
    //   TypeName            8   16   in
    //   Step               12   24   out: ActivationStep
    //   HResult            16   28   out: Marshal.GetHRForException, for Exception
    //   ErrorText          20   32   out: Marshal.StringToCoTaskMemUni, freed by the caller
    //   ErrorTextLength    24   40   out: characters in ErrorText
    //   Reserved           28   44
    //   Unknown            32   48   out: IUnknown with one reference the caller owns
    //   ObjectHandle       36   56   out: GCHandle.ToIntPtr of the handle keeping the object alive
    //   (size)             40   64
    [StructLayout(LayoutKind.Sequential)]
    internal struct ActivationRecord
    {
        public IntPtr ModuleDirectory;
        public IntPtr AssemblyPath;
        public IntPtr TypeName;
        public int Step;
        public int HResult;
        public IntPtr ErrorText;
        public int ErrorTextLength;
        public int Reserved;
        public IntPtr Unknown;
        public IntPtr ObjectHandle;
    }

    // The values of ActivationStep in platform/managed_runtime.h.
    internal enum ActivationStep
    {
        Created = 0,
        MissingAssembly = 1,
        AssemblyNull = 2,
        TypeNull = 3,
        InstanceNull = 4,
        Exception = 5,
    }
}
