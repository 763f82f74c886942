using KestraneE2E;

// The assembly the shim looks for, without the type it creates.
namespace KestraneDOCX
{
    public class Connection
    {
        public Connection() { Journal.Write("constructed"); }
    }
}
