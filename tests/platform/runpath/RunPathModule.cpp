// A module that serves no class: loading it, and registering it, is all the
// tests ask of it. It needs ovix_runpath_dep, named by that library's path.

#include "platform/com/Object.h"

using Ovix::Com::Guid;
using Ovix::Com::HRESULT;

extern "C" int ovixRunPathDep();

OVIX_COM_EXPORT HRESULT DllRegisterServer() {
    return ovixRunPathDep() == 1 ? Ovix::Com::S_OK : Ovix::Com::E_FAIL;
}

OVIX_COM_EXPORT HRESULT DllUnregisterServer() {
    return Ovix::Com::S_OK;
}

OVIX_COM_EXPORT HRESULT DllGetClassObject(const Guid*, const Guid*, void** out) {
    *out = nullptr;
    return Ovix::Com::CLASS_E_CLASSNOTAVAILABLE;
}

OVIX_COM_EXPORT HRESULT DllCanUnloadNow() {
    return Ovix::Com::S_OK;
}
