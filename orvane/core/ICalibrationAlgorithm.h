#pragma once
// The interface every calibration class offers the host. The slot order is part of the binary
// interface the host was built against: do not reorder.
//
// There is no virtual destructor: the host destroys each object as its own class. The destructor
// is protected so that nobody can delete a calibration through this interface by mistake.

class IVexlCommandHandler;
class ILFDData;
class ICalibrationGUIHelper;

class ICalibrationAlgorithm {
public:
    virtual bool Initialize(IVexlCommandHandler* commandHandler, ILFDData* lfdData, int currentCalibDevice,
                            int videoWallIndex, bool sourceStatus) = 0;
    virtual void SetCalibrationGUIHelper(ICalibrationGUIHelper* guiHelper) = 0;
    virtual bool ExecuteCalibration() = 0;
    virtual bool UnInitialize() = 0;

protected:
    ICalibrationAlgorithm() = default;
    ICalibrationAlgorithm(const ICalibrationAlgorithm&) = default;
    ICalibrationAlgorithm& operator=(const ICalibrationAlgorithm&) = default;
    ~ICalibrationAlgorithm() = default;
};
