// Usage: vg_store_writer STORE ROOT KEYPATH NAME DATA
// Writes the string value NAME = DATA under ROOT (hex, e.g. 0x80000001)
// and KEYPATH into the registry store file STORE.
#include "registry/cRegistry.h"

#include <QCoreApplication>
#include <QStringList>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6)
        return 2;
    bool ok = false;
    const std::uint32_t root = args.at(2).toUInt(&ok, 16);
    if (!ok)
        return 2;
    cRegistry reg(args.at(1));
    if (!reg.isOpen())
        return 1;
    reg.setClassKey(root);
    reg.setSectionKey(args.at(3));
    reg.setValueKey(args.at(4));
    reg.setValueType(Reg::REG_SZ);
    reg.setValue(RegVariant::fromText(args.at(5)));
    return 0;
}
