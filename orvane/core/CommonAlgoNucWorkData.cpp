// The reset of the engine's work data at the start of a gamma or uniformity run.
#include "orvane/core/CommonAlgoNuc.h"
#include "orvane/core/PlainData.h"

using orvane::Clear;

void CommonAlgoNuc::ResetWorkData() {
    // White-balance vectors and scalars.
    Clear(DigitalWhite);
    Clear(Intensity_RGB);
    Clear(m_targetXYZ);
    Clear(Theoretical_TW);
    Clear(m_alTristimulus);
    Clear(new_TW);
    Clear(Measured_White);
    Clear(m_min_DE);
    Clear(m_maxIntensity);
    Clear(m_DE);
    Clear(m_l);
    Clear(Gain);
    Clear(m_dR1);
    Clear(m_dG1);
    Clear(m_dB1);

    // Primaries, last white and the run targets.
    Clear(m_red);
    Clear(m_green);
    Clear(m_blue);
    Clear(m_targetWhite);
    Clear(m_targetX);
    Clear(m_targetY);
    Clear(m_targetLum);
    Clear(m_targetCCT);

    // Run state.
    Clear(m_colourCode);
    Clear(m_backlightLevel);
    Clear(m_bPrimariesDone);
    Clear(m_measureCount);
    Clear(m_maxLumAt100);
    Clear(m_expectedTotal);
    Clear(m_bMirrored);
    Clear(m_curCol);
    Clear(m_curRow);

    m_iteration = 1;
    m_bIterating = true;  // Initialize sets it false again
    currentCalibDevice = 0;
    m_gridCols = 3;
    m_gridRows = 3;

    // Uniformity state and grid; the centre white, the flag bytes and the coefficient values stay.
    m_unifState = -1;
    m_bCenterPending = true;
    m_gridOrder = 1;
    m_refCell = -1;
    m_unifRefValue = 0.0;
    m_unifTolerance = 3.0;

    // Uniformity values.
    Clear(m_unifLumUniformity);
    Clear(m_unifPointIndex);
    Clear(m_unifPointDeltaE);
    Clear(m_unifCellDeltaE);
    Clear(m_unifMaxDeltaE);
    Clear(m_unifChannelMax);

    // DICOM state.
    Clear(m_dicomFlag);
    Clear(m_dicomInt1);
    Clear(m_dicomInt2);
    Clear(m_dicomInt3);
    Clear(m_dicomCurve);
    Clear(m_histCount);
    Clear(m_dicomVerifyLevels);
    Clear(m_dicomInt4);
    Clear(m_dicomInt5);
    Clear(m_dicomInt6);
    Clear(m_lumHistory);
    Clear(m_dicomValue1);
    Clear(m_dicomValue2);
    Clear(m_dicomValue3);
    Clear(m_dicomValue4);
    Clear(m_dicomValue5);
    m_dicomMode = 1;

    // DICOM tables: the curve table, the EEPROM images and most verification tables stay.
    Clear(m_dicomVerifyCount);
    Clear(m_dicomVerify1);
    Clear(m_dicomVerify3);
    Clear(m_dicomVerifyEnd);

    // Gamma (IDG) scalars; kept: the IDG-improvement flag, the first counter, the int after the
    // limits, the requested step count, the LUT full scale and the two doubles behind it.
    m_bFirstPass = true;
    Clear(m_idgInt2);
    m_idgPassCounter = 1;
    Clear(m_idgInt4);
    Clear(m_idgInt5);
    Clear(m_iterLimit);
    Clear(m_iterLimitEnd);
    Clear(m_deviceGamma);
    Clear(m_xyTolerance);
    Clear(m_numberOfSteps);
    Clear(m_patternR);
    Clear(m_patternG);
    Clear(m_patternB);
    Clear(m_idgValue1);
    Clear(m_idgValue2);
    Clear(m_idgValue3);
    Clear(m_idgInt6);
    m_refLevel = 32;
    Clear(m_idgStepTable);
    Clear(m_idgValue4);

    // Gamma targets and deltas; kept: the three values both runs read, the three ints after the
    // codes and three doubles of the search.
    Clear(m_idgTargetX);
    Clear(m_idgTargetY);
    Clear(m_levelTargetXYZ);
    Clear(m_levelTargetY);
    // The white and black of the previous run: a failed black measurement must leave 0, not them.
    Clear(whiteXyY);
    Clear(blackXyY);
    m_unifLowCCT = false;
    m_unifLumFactor = 0.6;
    Clear(m_targetInt);
    Clear(m_coeffR);
    Clear(m_coeffG);
    Clear(m_coeffB);
    Clear(m_code16R);
    Clear(m_code16G);
    Clear(m_code16B);
    Clear(m_deltaLum);
    Clear(m_delta_x);
    Clear(m_delta_y);
    Clear(m_percent_Y);
    Clear(m_deltaValue);
    Clear(m_deltaInt);
    Clear(m_first_delta_x);
    Clear(m_first_delta_y);
    Clear(m_first_deltaLum);
    Clear(m_refLevelY);
    Clear(m_prevCoeff);
    Clear(m_prevPrevCoeff);
    Clear(m_upperOffset);
    Clear(m_upperCoeff);
    Clear(m_level0Coeff);
    Clear(m_nowCode8);
    Clear(m_upperCode8);
    Clear(m_level0Code8);
    Clear(m_invTryCount);
    Clear(m_targetsEnd);

    // Gamma code tables and whole tables.
    Clear(m_code16TableR);
    Clear(m_code16TableG);
    Clear(m_code16TableB);
    Clear(m_code8TableR);
    Clear(m_code8TableG);
    Clear(m_code8TableB);
    Clear(m_invCoeff);
    Clear(m_invSaved);
    Clear(m_wholeR);
    Clear(m_wholeG);
    Clear(m_wholeB);

    // Gamma search records; the two trailing search scalars stay.
    Clear(m_xyDistance);
    Clear(m_bestXyDistance);
    Clear(m_best_delta_x);
    Clear(m_best_delta_y);
    Clear(m_best_deltaLum);
    Clear(m_invHistoryR);
    Clear(m_invHistoryG);
    Clear(m_invHistoryB);
    Clear(m_bestCoeff);
    m_inversionTolerance = 0.0021;
    m_inversionTryLimit = 20;
    Clear(m_secondSearchActive);
    Clear(m_idealCode16);
    Clear(m_sampleCount);
    Clear(m_sampleTargetCode);
    Clear(m_invMeas);
    Clear(m_meas_x);
    Clear(m_meas_y);
    Clear(m_measLum);
    Clear(m_collisionPending);
    Clear(m_collisionRunEnded);
    Clear(m_collisionCount);
    Clear(m_coeffD);
    Clear(m_stepR);
    Clear(m_stepG);
    Clear(m_bestCoefR);
    Clear(m_bestCoefG);
    Clear(m_bestCoefB);
    Clear(m_bestCode16);

    // Gamma driver tables; the two ints after the level targets and the last int stay.
    Clear(m_targetCodeTable);
    Clear(m_levelTargetCode);
    Clear(m_driverTable1);
    Clear(m_driverTable2);
    Clear(m_driverTable3);
    Clear(m_driverStepTable);
    Clear(m_driverTable100);

    // Gamma LUTs; the EEPROM images stay.
    Clear(m_lutR);
    Clear(m_lutG);
    Clear(m_lutB);

    // Gamma verification; kept: the byte, the two tables before the luminances and the int behind.
    Clear(m_verifyFlag1);
    Clear(m_verifyFlag2);
    m_verifyStartLevel = 24;
    Clear(m_verifyY);
    Clear(m_verifyValue1);
    Clear(m_verifyValue2);
    Clear(m_verifyAvgGamma);
    Clear(m_verifyMaxDeltaE);
    Clear(m_verifyCCT);
    Clear(m_verifyTable3);
    Clear(m_verifyDeltaE);
}
