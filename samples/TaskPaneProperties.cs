using System;
using System.Runtime.InteropServices;
using DISPPARAMS = System.Runtime.InteropServices.ComTypes.DISPPARAMS;

namespace KestraneSample
{
    // Office's _CustomTaskPane is dual, but its documentation gives neither
    // the order of its methods nor their DISPIDs, so the sample sets its
    // properties by name through IDispatch, as a script would. Mono binds no
    // COM object late (Type.InvokeMember fails on it), so IDispatch is called
    // here directly; on the .NET Framework InvokeMember would do the same.
    public static class TaskPaneProperties
    {
        private const int DispidPropertyPut = -3;
        private const ushort DispatchPropertyPut = 4;
        private const short VtBool = 11;
        private const short VariantTrue = -1;
        private const int VariantBytes = 24;  // 16 on 32-bit, so enough on both
        private const int VariantValueOffset = 8;

        [ComImport, Guid("00020400-0000-0000-C000-000000000046")]
        [InterfaceType(ComInterfaceType.InterfaceIsIUnknown)]
        private interface IDispatch
        {
            [PreserveSig] int GetTypeInfoCount(out uint count);
            [PreserveSig] int GetTypeInfo(uint index, int lcid, out IntPtr typeInfo);
            [PreserveSig]
            int GetIDsOfNames(ref Guid riid, [MarshalAs(UnmanagedType.LPArray, ArraySubType = UnmanagedType.LPWStr)] string[] names,
                              uint count, int lcid, [Out, MarshalAs(UnmanagedType.LPArray)] int[] dispIds);
            [PreserveSig]
            int Invoke(int dispId, ref Guid riid, int lcid, ushort flags, ref DISPPARAMS parameters, IntPtr result,
                       IntPtr exception, IntPtr argumentError);
        }

        // Sets the pane's Boolean property `name` (Visible) to `value`; a
        // refusal is thrown as a COMException with the pane's code.
        public static void Set(object pane, string name, bool value)
        {
            IDispatch dispatch = (IDispatch)pane;
            Guid none = Guid.Empty;
            int[] ids = new int[1];
            Marshal.ThrowExceptionForHR(dispatch.GetIDsOfNames(ref none, new[] { name }, 1, 0, ids));
            IntPtr argument = Marshal.AllocCoTaskMem(VariantBytes);
            IntPtr named = Marshal.AllocCoTaskMem(sizeof(int));
            try
            {
                for (int at = 0; at < VariantBytes; at += sizeof(int)) Marshal.WriteInt32(argument, at, 0);
                Marshal.WriteInt16(argument, 0, VtBool);
                Marshal.WriteInt16(argument, VariantValueOffset, value ? VariantTrue : (short)0);
                Marshal.WriteInt32(named, DispidPropertyPut);
                DISPPARAMS parameters = new DISPPARAMS { rgvarg = argument, rgdispidNamedArgs = named, cArgs = 1, cNamedArgs = 1 };
                int hr = dispatch.Invoke(ids[0], ref none, 0, DispatchPropertyPut, ref parameters, IntPtr.Zero, IntPtr.Zero,
                                         IntPtr.Zero);
                Marshal.ThrowExceptionForHR(hr);
            }
            finally
            {
                // A VT_BOOL owns nothing that VariantClear would free.
                Marshal.FreeCoTaskMem(named);
                Marshal.FreeCoTaskMem(argument);
            }
        }
    }
}
