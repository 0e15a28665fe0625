#pragma once
// The display-command library's command object: opaque to the calibration library, which only
// creates it, hands it to the command handler and deletes it.

class IVexlCommand {
public:
    virtual ~IVexlCommand() = default;
};

class IVexlCommandFactory {
public:
    static IVexlCommand* CreateInstance();
};
