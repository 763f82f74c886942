namespace KestraneTestDependency
{
    public static class Greeting
    {
        public static string Text() { return "found through the shim's resolver"; }
    }
}
