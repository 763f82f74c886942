// Prints what a managed assembly says of its version, read through
// reflection as the runtime reads it: one "name=value" line each.
using System;
using System.Reflection;

static class AssemblyVersionProbe
{
    static string Attribute(Assembly assembly, Type type)
    {
        foreach (CustomAttributeData data in CustomAttributeData.GetCustomAttributes(assembly))
            if (data.Constructor.DeclaringType.FullName == type.FullName && data.ConstructorArguments.Count == 1)
                return (string)data.ConstructorArguments[0].Value;
        return "";
    }

    static int Main(string[] args)
    {
        if (args.Length != 1)
        {
            Console.Error.WriteLine("usage: assembly_version <assembly>");
            return 2;
        }
        Assembly assembly = Assembly.ReflectionOnlyLoadFrom(args[0]);
        Console.WriteLine("AssemblyVersion=" + assembly.GetName().Version);
        Console.WriteLine("AssemblyFileVersion=" + Attribute(assembly, typeof(AssemblyFileVersionAttribute)));
        Console.WriteLine("AssemblyInformationalVersion=" + Attribute(assembly, typeof(AssemblyInformationalVersionAttribute)));
        Console.WriteLine("AssemblyCompany=" + Attribute(assembly, typeof(AssemblyCompanyAttribute)));
        Console.WriteLine("AssemblyProduct=" + Attribute(assembly, typeof(AssemblyProductAttribute)));
        return 0;
    }
}
