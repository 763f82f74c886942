// The shipped module through its two exports and the real vtables of the
// factory and the add-in object, as Office's COM runtime would call them.

#include <string>
#include <utility>
#include <vector>

#include "tests/blackbox/blackbox_support.h"

namespace kestrane {

namespace {

using ExportsTest = RuntimeFreeModuleTest;

// A non-null start value shows whether the module itself wrote null on failure. It is compared
// only and never dereferenced.
void* const kSentinel = reinterpret_cast<void*>(0x1);

TEST_F(ExportsTest, ClassObjectRequests) {
    // Equal to Word's class up to the final byte, 0x2E instead of 0x2F, so a comparison that stops
    // early would accept it.
    const CLSID wordButLastByte = {0x44D7E739, 0x2B37, 0x4D6B, {0xBB, 0x95, 0x93, 0xD2, 0xBA, 0x78, 0x4A, 0x2E}};
    // The class and interface ids are held by reference, so each must name an object that outlives
    // the table; a temporary written into a row would dangle.
    struct Case {
        const char* label;
        const CLSID& clsid;
        const IID& iid;
        HRESULT expected;
        const Host* tracedHost;
        std::vector<Step> trace;
    };
    const std::vector<Case> cases = {
        {"Word factory",
         kWord.clsid,
         IID_IClassFactory,
         S_OK,
         &kWord,
         {{L"INFO", L"dll_get_class_object", kWord.clsidText, S_OK}}},
        {"Excel as IUnknown",
         kExcel.clsid,
         IID_IUnknown,
         S_OK,
         &kExcel,
         {{L"INFO", L"dll_get_class_object", kExcel.clsidText, S_OK}}},
        {"PowerPoint factory",
         kPowerPoint.clsid,
         IID_IClassFactory,
         S_OK,
         &kPowerPoint,
         {{L"INFO", L"dll_get_class_object", kPowerPoint.clsidText, S_OK}}},
        {"factory as IDispatch",
         kWord.clsid,
         IID_IDispatch,
         E_NOINTERFACE,
         &kWord,
         {{L"INFO", L"dll_get_class_object", kWord.clsidText, S_OK},
          {L"ERROR", L"dll_get_class_object", L"Requested class factory interface is not available.", E_NOINTERFACE}}},
        {"class outside the table", CLSID_NULL, IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE, nullptr, {}},
        {"Word's class but its last byte", wordButLastByte, IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE, nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Clears the steps of the previous case but leaves the switches on, so each comparison
        // below sees one request alone.
        for (const Host* host : kHosts) ClearTrace(*host);
        void* out = kSentinel;
        // Both codes are compared as text so that a mismatch prints in hex and not as a negative
        // decimal.
        EXPECT_EQ(CodeText(c.expected), CodeText(module().GetClassObject(c.clsid, c.iid, &out)));
        // Hosts other than the traced one must stay empty, which catches a step written under the
        // wrong tag. A null tracedHost matches no host, so refused classes must leave no step
        // anywhere.
        for (const Host* host : kHosts)
            EXPECT_EQ(host == c.tracedHost ? c.trace : std::vector<Step>{}, TraceSteps(*host)) << "host " << host->tag;
        if (FAILED(c.expected)) {
            EXPECT_EQ(nullptr, out);
            continue;
        }
        ASSERT_NE(nullptr, out);
        // The cast also holds for the row that asked for IUnknown, because a factory's IUnknown
        // and IClassFactory share one address, as FactoryAnswersOnlyItsOwnInterfaces checks.
        auto* factory = static_cast<IClassFactory*>(out);
        // The request handed out one reference: AddRef makes 2, the two Release calls 1 and 0. The
        // pointer is dead after that.
        EXPECT_EQ(2u, factory->AddRef());
        EXPECT_EQ(1u, factory->Release());
        EXPECT_EQ(0u, factory->Release());
    }
}

TEST_F(ExportsTest, NullOutPointerIsRefusedUntraced) {
    EXPECT_EQ(E_POINTER, module().GetClassObject(kWord.clsid, IID_IClassFactory, nullptr));
    // An unknown class with a null pointer still gives E_POINTER and not
    // CLASS_E_CLASSNOTAVAILABLE, so the pointer has to be checked before the class.
    EXPECT_EQ(E_POINTER, module().GetClassObject(CLSID_NULL, IID_IClassFactory, nullptr));
    // Stricter than an empty trace: TraceSteps gives an empty list both for a missing key and for
    // one without steps.
    EXPECT_FALSE(TraceKeyPresent(kWord));
}

TEST_F(ExportsTest, FactoryAnswersOnlyItsOwnInterfaces) {
    ComPtr<IClassFactory> factory = module().Factory(kWord);
    ASSERT_TRUE(factory);
    void* asUnknown = nullptr;
    void* asFactory = nullptr;
    ASSERT_EQ(S_OK, factory->QueryInterface(IID_IUnknown, &asUnknown));
    ASSERT_EQ(S_OK, factory->QueryInterface(IID_IClassFactory, &asFactory));
    EXPECT_EQ(factory.get(), asUnknown);
    EXPECT_EQ(factory.get(), asFactory);
    // The factory started with one reference and the two queries made it 3, so the releases return
    // 2 and 1.
    EXPECT_EQ(2u, static_cast<IUnknown*>(asUnknown)->Release());
    EXPECT_EQ(1u, static_cast<IUnknown*>(asFactory)->Release());

    void* refused = kSentinel;
    EXPECT_EQ(E_NOINTERFACE, factory->QueryInterface(IID_IDispatch, &refused));
    EXPECT_EQ(nullptr, refused);
    EXPECT_EQ(E_POINTER, factory->QueryInterface(IID_IUnknown, nullptr));
    // Had a refused query kept a reference, this AddRef would return more than 2.
    EXPECT_EQ(2u, factory->AddRef()) << "refused queries must not count";
    EXPECT_EQ(1u, factory->Release());

    // The first factory is still alive here, so a different address really means a different
    // object.
    ComPtr<IClassFactory> second = module().Factory(kWord);
    EXPECT_NE(factory.get(), second.get()) << "every request gets a factory of its own";
}

// The object is built before the interface is checked, so even a refused request traces both
// creation steps and then the error. The final unload question shows that the refused objects were
// destroyed again.
TEST_F(ExportsTest, CreateInstanceRequests) {
    const std::vector<Step> created = {
        {L"INFO", L"class_factory_create_instance", L"Creating native shim COM instance.", S_OK},
        {L"INFO", L"shim_ctor", L"Native shim object constructed.", S_OK}};
    struct Case {
        const char* label;
        const IID& iid;
        HRESULT expected;
    };
    const Case cases[] = {
        {"IUnknown", IID_IUnknown, S_OK},
        {"IDispatch", IID_IDispatch, S_OK},
        {"IDTExtensibility2", kIidDTExtensibility2, S_OK},
        {"IRibbonExtensibility", kIidRibbonExtensibility, S_OK},
        // Kestrane's own hosts have no task panes.
        {"ICustomTaskPaneConsumer", kIidCustomTaskPaneConsumer, E_NOINTERFACE},
        {"IClassFactory", IID_IClassFactory, E_NOINTERFACE},
    };
    ComPtr<IClassFactory> factory = module().Factory(kWord);
    ASSERT_TRUE(factory);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ClearTrace(kWord);
        void* out = kSentinel;
        EXPECT_EQ(CodeText(c.expected), CodeText(factory->CreateInstance(nullptr, c.iid, &out)));
        std::vector<Step> expectedTrace = created;
        if (FAILED(c.expected)) {
            expectedTrace.push_back({L"ERROR", L"class_factory_create_instance",
                                     L"Requested COM interface is not supported by the shim object.", c.expected});
            EXPECT_EQ(nullptr, out);
        } else {
            ASSERT_NE(nullptr, out);
            // A count of 0 proves that the object was handed out with exactly one reference. The
            // cast from void* works for each face because every COM vtable starts with the
            // IUnknown methods.
            EXPECT_EQ(0u, static_cast<IUnknown*>(out)->Release());
        }
        EXPECT_EQ(expectedTrace, TraceSteps(kWord)) << "creating loads nothing managed";
    }
    // A live factory holds the module too, so it has to go before the answer can say anything
    // about leftover objects.
    factory.reset();
    EXPECT_EQ(S_OK, module().CanUnloadNow()) << "every object, refused or released, must be gone";
}

TEST_F(ExportsTest, AggregationIsRefusedUntraced) {
    ComPtr<IClassFactory> factory = module().Factory(kWord);
    ComPtr<IDTExtensibility2> outer = module().CreateAddin(kWord);
    ASSERT_TRUE(factory && outer);
    // Creating the factory and the outer object left steps of their own; they are cleared so that
    // the empty trace below speaks for the refused calls alone.
    ClearTrace(kWord);

    // Both arguments are unacceptable here, and E_POINTER wins: the out pointer is checked before
    // aggregation.
    EXPECT_EQ(E_POINTER, factory->CreateInstance(outer.get(), IID_IUnknown, nullptr));
    void* out = kSentinel;
    EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(outer.get(), IID_IUnknown, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(E_POINTER, factory->CreateInstance(nullptr, IID_IUnknown, nullptr));
    EXPECT_TRUE(TraceSteps(kWord).empty());
    outer.reset();
    factory.reset();
    EXPECT_EQ(S_OK, module().CanUnloadNow()) << "no object may be left over";
}

// COM requires that a query for IUnknown gives the same pointer from whichever face it is asked,
// since callers compare it to tell objects apart. The table therefore expects the primary face for
// IUnknown even when the ribbon face is asked.
TEST_F(ExportsTest, BothFacesAnswerOneInterfaceTable) {
    ComPtr<IDTExtensibility2> primary = module().CreateAddin(kWord);
    ASSERT_TRUE(primary);
    ComPtr<IRibbonExtensibility> ribbon;
    ASSERT_EQ(S_OK, primary->QueryInterface(kIidRibbonExtensibility, ribbon.put_void()));
    // The faces must differ in address, or the table below could not tell which one an answer came
    // from.
    EXPECT_NE(static_cast<void*>(primary.get()), static_cast<void*>(ribbon.get()));

    struct Expectation {
        const char* label;
        const IID& iid;
        // Null means that the interface must be refused with E_NOINTERFACE and a null out pointer.
        void* face;
    };
    const Expectation table[] = {
        {"IUnknown", IID_IUnknown, primary.get()},
        {"IDispatch", IID_IDispatch, primary.get()},
        {"IDTExtensibility2", kIidDTExtensibility2, primary.get()},
        {"IRibbonExtensibility", kIidRibbonExtensibility, ribbon.get()},
        // Kestrane's own hosts have no task panes, so the object answers no task pane interface.
        {"ICustomTaskPaneConsumer", kIidCustomTaskPaneConsumer, nullptr},
        // The factory Office hands the consumer is Office's, never the add-in's.
        {"ICTPFactory", {0x000C033D, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}}, nullptr},
        {"IClassFactory", IID_IClassFactory, nullptr},
        {"IDispatchEx", {0xA6EF9860, 0xC720, 0x11D0, {0x93, 0x37, 0x00, 0xA0, 0xC9, 0x0D, 0xCA, 0xA9}}, nullptr},
    };
    const std::pair<const char*, IUnknown*> faces[] = {{"primary", primary.get()}, {"ribbon", ribbon.get()}};
    for (const auto& [faceName, face] : faces) {
        for (const Expectation& e : table) {
            SCOPED_TRACE(std::string(e.label) + " from the " + faceName + " face");
            void* out = kSentinel;
            EXPECT_EQ(e.face != nullptr ? S_OK : E_NOINTERFACE, face->QueryInterface(e.iid, &out));
            EXPECT_EQ(e.face, out);
            // Each successful query added a reference; without this Release the object would
            // outlive the test's own pointers.
            if (out != nullptr) static_cast<IUnknown*>(out)->Release();
        }
        EXPECT_EQ(E_POINTER, face->QueryInterface(IID_IUnknown, nullptr));
    }
}

// Uses raw pointers so that each count is visible. Creation gives 1, AddRef and Release go to 2
// and back to 1, the ribbon query makes 2 and its AddRef 3; two releases through the primary face
// lead to 1, and the last one through the ribbon face to 0.
TEST_F(ExportsTest, ReferenceCountsSpanBothFaces) {
    ComPtr<IClassFactory> factory = module().Factory(kWord);
    ASSERT_TRUE(factory);
    IUnknown* object = nullptr;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)));
    EXPECT_EQ(2u, object->AddRef()) << "a new object is handed out holding one reference";
    EXPECT_EQ(1u, object->Release());

    IRibbonExtensibility* ribbon = nullptr;
    ASSERT_EQ(S_OK, object->QueryInterface(kIidRibbonExtensibility, reinterpret_cast<void**>(&ribbon)));
    EXPECT_EQ(3u, ribbon->AddRef());
    EXPECT_EQ(2u, object->Release()) << "an AddRef on one face is undone on the other";
    EXPECT_EQ(1u, object->Release());
    // With the factory gone, the S_FALSE that follows can come only from the object, which now
    // lives on its ribbon reference alone.
    factory.reset();
    EXPECT_EQ(S_FALSE, module().CanUnloadNow());
    EXPECT_EQ(0u, ribbon->Release()) << "the last reference may go through either face";
    EXPECT_EQ(S_OK, module().CanUnloadNow());
}

TEST_F(ExportsTest, UnloadAnswerFollowsObjectsAndLocks) {
    {
        ComPtr<IClassFactory> held = module().Factory(kExcel);
        ASSERT_TRUE(held);
        EXPECT_EQ(S_FALSE, module().CanUnloadNow()) << "a live factory holds the module, locked or not";
    }
    EXPECT_EQ(S_OK, module().CanUnloadNow());
    {
        // Two different hosts share one count: giving up the Excel object must not free the module
        // while Word's is alive. The closing brace releases the second.
        ComPtr<IDTExtensibility2> first = module().CreateAddin(kExcel);
        ComPtr<IDTExtensibility2> second = module().CreateAddin(kWord);
        EXPECT_EQ(S_FALSE, module().CanUnloadNow());
        first.reset();
        EXPECT_EQ(S_FALSE, module().CanUnloadNow()) << "one object is still alive";
    }
    EXPECT_EQ(S_OK, module().CanUnloadNow());

    // The factory's Release comes after each lock call, so only the lock
    // count decides the answer.
    const std::pair<BOOL, HRESULT> locks[] = {
        {TRUE, S_FALSE}, {2, S_FALSE},  {FALSE, S_FALSE},
        {FALSE, S_OK},   {FALSE, S_OK},  // an unlock without a lock undoes nothing
        {TRUE, S_FALSE},                 // so one lock holds the module again
        {FALSE, S_OK},
    };
    // The lock count runs 1, 2, 1, 0, 0, 1, 0 through the table, and the answer is S_OK exactly
    // where it is 0. The 2 in the second row is a BOOL other than TRUE and has to lock as well.
    // Each round uses a new factory, so the count cannot live in the factory.
    for (const auto& [lock, expected] : locks) {
        ComPtr<IClassFactory> factory = module().Factory(kExcel);
        ASSERT_TRUE(factory);
        EXPECT_EQ(S_OK, factory->LockServer(lock));
        factory.reset();
        EXPECT_EQ(expected, module().CanUnloadNow()) << "after LockServer(" << lock << ")";
    }
    // Excel's trace starts with the request for the held factory, followed by the three steps of
    // the first add-in; the second add-in went into Word's trace.
    std::vector<std::string> expected = {"INFO dll_get_class_object", "INFO dll_get_class_object",
                                         "INFO class_factory_create_instance", "INFO shim_ctor"};
    // One factory request per lock row: 7 rows after the 4 entries above make 11.
    expected.insert(expected.end(), std::size(locks), "INFO dll_get_class_object");
    EXPECT_EQ(expected, StageSequence(kExcel)) << "locks and unload questions are not traced";
}

TEST_F(ExportsTest, SnapshotNamesThisModuleFile) {
    wchar_t loadedPath[MAX_PATH] = {};
    ASSERT_NE(0u, GetModuleFileNameW(module().Handle(), loadedPath, MAX_PATH));
    // Guards the comparisons below: if Windows had loaded another file or spelled the path
    // differently, the snapshot could not match either.
    EXPECT_EQ(copy().ModulePath(), std::wstring(loadedPath)) << "loaded from the copy, path as given";
    for (const Host* host : kHosts) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(host->tag)));
        ComPtr<IDTExtensibility2> addin = module().CreateAddin(*host);
        ASSERT_TRUE(addin);
        EXPECT_EQ(copy().ModulePath(), TraceValue(*host, L"NativeShimModulePath"));
        // No assembly lies in the folder in this test, so the value states where one is expected
        // and not that one was found.
        EXPECT_EQ(copy().AssemblyPath(*host), TraceValue(*host, L"ExpectedManagedAssemblyPath"));
        EXPECT_EQ(std::wstring(ExpectedBitness()), TraceValue(*host, L"ProcessBitness"));
        EXPECT_EQ(std::wstring(host->tag), TraceValue(*host, L"HostTag"));
        EXPECT_EQ(std::wstring(host->progId), TraceValue(*host, L"ProgId"));
        EXPECT_EQ(std::wstring(host->typeName), TraceValue(*host, L"ManagedTypeName"));
        EXPECT_EQ(std::wstring(L"shim_ctor"), TraceValue(*host, L"LastStage"));
        EXPECT_EQ(std::wstring(L"INFO"), TraceValue(*host, L"LastStatus"));
        EXPECT_EQ(std::wstring(L"0x00000000"), TraceValue(*host, L"LastHResult"));
        // Three steps per host: the class object request, the creation and shim_ctor, which is
        // also why LastStage names the constructor.
        EXPECT_EQ(3u, TraceSteps(*host).size());
    }
}

TEST_F(ExportsTest, SwitchOffLeavesNoTraceAndChangesNoResult) {
    // SetUp loaded the module while the switches were on, so this also shows that it does not hold
    // on to a setting read at load time.
    for (const Host* host : kHosts) ResetDiagnostics(*host);
    void* out = kSentinel;
    EXPECT_EQ(E_NOINTERFACE, module().GetClassObject(kWord.clsid, IID_IDispatch, &out));
    ComPtr<IDTExtensibility2> addin = module().CreateAddin(kWord);
    ASSERT_TRUE(addin);
    SAFEARRAY* custom = nullptr;
    // No assembly was placed beside the module, so connecting ends in "file not found". The same
    // result with diagnostics off shows that the error does not depend on the trace.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), addin->OnConnection(nullptr, 1, nullptr, &custom));
    // The calls above include two failures that would have been traced with the switch on; not
    // even the key may exist now.
    for (const Host* host : kHosts) EXPECT_FALSE(TraceKeyPresent(*host)) << "host " << host->tag;
}

}  // namespace

}  // namespace kestrane
