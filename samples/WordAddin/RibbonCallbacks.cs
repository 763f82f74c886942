using System.Runtime.InteropServices;

namespace KestraneDOCX
{
    // Every callback that Ribbon.xml names, with the signature Office calls
    // it with. Office finds callbacks by name through the add-in's IDispatch;
    // on the .NET Framework that is the default interface's (Connect makes
    // this its default), on Mono it is Connect's own methods: keep both.
    [ComVisible(true), Guid("7A28B4A3-B6F9-4ABE-A515-BACADC0644D5")]
    [InterfaceType(ComInterfaceType.InterfaceIsDual)]
    public interface IRibbonCallbacks
    {
        // onLoad of customUI.
        [DispId(1)] void OnRibbonLoad(IRibbonUI ribbon);
        // onChange of an editBox: the text the user entered.
        [DispId(2)] void OnNameChanged(IRibbonControl control, string text);
        // onAction of a toggleButton: its new state.
        [DispId(3)] void OnFormalToggled(IRibbonControl control, bool pressed);
        // getPressed of a toggleButton.
        [DispId(4)] bool GetFormalPressed(IRibbonControl control);
        // getLabel, shared by two controls: control.Id tells which one asks.
        [DispId(5)] string GetLabel(IRibbonControl control);
        // getEnabled of a button.
        [DispId(6)] bool GetGreetEnabled(IRibbonControl control);
        // onAction of a button.
        [DispId(7)] void OnGreet(IRibbonControl control);
    }
}
