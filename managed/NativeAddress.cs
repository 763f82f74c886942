using System;
using System.Globalization;

namespace Kestrane.Activation
{
    // Addresses reach us as text because the hosting API passes one string.
    internal static class NativeAddress
    {
        // Hexadecimal digits without a prefix, as the native side writes them.
        public static bool TryParse(string text, out IntPtr address)
        {
            address = IntPtr.Zero;
            ulong value;
            if (!ulong.TryParse(text, NumberStyles.AllowHexSpecifier, CultureInfo.InvariantCulture, out value))
                return false;
            if (IntPtr.Size == 4)
            {
                // A large-address-aware 32-bit Office hands out addresses above 2 GB.
                if (value > uint.MaxValue) return false;
                address = new IntPtr(unchecked((int)(uint)value));
            }
            else
            {
                address = new IntPtr(unchecked((long)value));
            }
            return address != IntPtr.Zero;
        }
    }
}
