/*
 * Numeric codes for the MajorFunction and MinorFunction bytes of an IRP stack location, plus the
 * kinds and enums held by the QueryId, QueryDeviceText, QueryDeviceRelations and Power parameter
 * blocks. A minor code means something only together with its major code, because the Plug and
 * Play and power minor ranges reuse the same small numbers. The power enums are fixed to ULONG, so
 * their fields keep the four-byte width that the stack location's layout is built around.
 */
#pragma once
// Major and minor function codes and the parameter types of Plug and Play and
// power requests.

#include "platform/kernel/types.h"

namespace tenrec::kernel {

inline constexpr UCHAR IRP_MJ_CREATE = 0x00;
inline constexpr UCHAR IRP_MJ_CREATE_NAMED_PIPE = 0x01;
inline constexpr UCHAR IRP_MJ_CLOSE = 0x02;
inline constexpr UCHAR IRP_MJ_READ = 0x03;
inline constexpr UCHAR IRP_MJ_WRITE = 0x04;
inline constexpr UCHAR IRP_MJ_QUERY_INFORMATION = 0x05;
inline constexpr UCHAR IRP_MJ_SET_INFORMATION = 0x06;
inline constexpr UCHAR IRP_MJ_QUERY_EA = 0x07;
inline constexpr UCHAR IRP_MJ_SET_EA = 0x08;
inline constexpr UCHAR IRP_MJ_FLUSH_BUFFERS = 0x09;
inline constexpr UCHAR IRP_MJ_QUERY_VOLUME_INFORMATION = 0x0A;
inline constexpr UCHAR IRP_MJ_SET_VOLUME_INFORMATION = 0x0B;
inline constexpr UCHAR IRP_MJ_DIRECTORY_CONTROL = 0x0C;
inline constexpr UCHAR IRP_MJ_FILE_SYSTEM_CONTROL = 0x0D;
inline constexpr UCHAR IRP_MJ_DEVICE_CONTROL = 0x0E;
inline constexpr UCHAR IRP_MJ_INTERNAL_DEVICE_CONTROL = 0x0F;
inline constexpr UCHAR IRP_MJ_SHUTDOWN = 0x10;
inline constexpr UCHAR IRP_MJ_LOCK_CONTROL = 0x11;
inline constexpr UCHAR IRP_MJ_CLEANUP = 0x12;
inline constexpr UCHAR IRP_MJ_CREATE_MAILSLOT = 0x13;
inline constexpr UCHAR IRP_MJ_QUERY_SECURITY = 0x14;
inline constexpr UCHAR IRP_MJ_SET_SECURITY = 0x15;
inline constexpr UCHAR IRP_MJ_POWER = 0x16;
inline constexpr UCHAR IRP_MJ_SYSTEM_CONTROL = 0x17;
inline constexpr UCHAR IRP_MJ_DEVICE_CHANGE = 0x18;
inline constexpr UCHAR IRP_MJ_QUERY_QUOTA = 0x19;
inline constexpr UCHAR IRP_MJ_SET_QUOTA = 0x1A;
inline constexpr UCHAR IRP_MJ_PNP = 0x1B;
// Equal to the highest major code, IRP_MJ_PNP, not one past it, so a table indexed by major
// function needs IRP_MJ_MAXIMUM_FUNCTION + 1 entries (0x1C).
inline constexpr UCHAR IRP_MJ_MAXIMUM_FUNCTION = 0x1B;

// Plug and Play minor functions.
inline constexpr UCHAR IRP_MN_START_DEVICE = 0x00;
inline constexpr UCHAR IRP_MN_QUERY_REMOVE_DEVICE = 0x01;
inline constexpr UCHAR IRP_MN_REMOVE_DEVICE = 0x02;
inline constexpr UCHAR IRP_MN_CANCEL_REMOVE_DEVICE = 0x03;
inline constexpr UCHAR IRP_MN_STOP_DEVICE = 0x04;
inline constexpr UCHAR IRP_MN_QUERY_STOP_DEVICE = 0x05;
inline constexpr UCHAR IRP_MN_CANCEL_STOP_DEVICE = 0x06;
// The relation wanted arrives in Parameters.QueryDeviceRelations.Type as one of the
// DEVICE_RELATION_TYPE values below.
inline constexpr UCHAR IRP_MN_QUERY_DEVICE_RELATIONS = 0x07;
inline constexpr UCHAR IRP_MN_QUERY_INTERFACE = 0x08;
inline constexpr UCHAR IRP_MN_QUERY_CAPABILITIES = 0x09;
inline constexpr UCHAR IRP_MN_QUERY_RESOURCES = 0x0A;
inline constexpr UCHAR IRP_MN_QUERY_RESOURCE_REQUIREMENTS = 0x0B;
inline constexpr UCHAR IRP_MN_QUERY_DEVICE_TEXT = 0x0C;
inline constexpr UCHAR IRP_MN_FILTER_RESOURCE_REQUIREMENTS = 0x0D;
inline constexpr UCHAR IRP_MN_READ_CONFIG = 0x0F;
inline constexpr UCHAR IRP_MN_WRITE_CONFIG = 0x10;
inline constexpr UCHAR IRP_MN_EJECT = 0x11;
inline constexpr UCHAR IRP_MN_SET_LOCK = 0x12;
inline constexpr UCHAR IRP_MN_QUERY_ID = 0x13;
inline constexpr UCHAR IRP_MN_QUERY_PNP_DEVICE_STATE = 0x14;
inline constexpr UCHAR IRP_MN_QUERY_BUS_INFORMATION = 0x15;
inline constexpr UCHAR IRP_MN_DEVICE_USAGE_NOTIFICATION = 0x16;
inline constexpr UCHAR IRP_MN_SURPRISE_REMOVAL = 0x17;

// Power minor functions.
inline constexpr UCHAR IRP_MN_WAIT_WAKE = 0x00;
// Read only with IRP_MJ_POWER. IRP_MN_POWER_SEQUENCE's 0x01 is also IRP_MN_QUERY_REMOVE_DEVICE
// under IRP_MJ_PNP, and IRP_MN_WAIT_WAKE shares 0 with IRP_MN_START_DEVICE, so a dispatch routine
// must test the major code before the minor.
inline constexpr UCHAR IRP_MN_POWER_SEQUENCE = 0x01;
inline constexpr UCHAR IRP_MN_SET_POWER = 0x02;
inline constexpr UCHAR IRP_MN_QUERY_POWER = 0x03;

/// IRP_MN_QUERY_ID identifier kinds; the answer (IoStatus.Information) is a pool buffer the sender frees.
using BUS_QUERY_ID_TYPE = ULONG;
// A plain ULONG alias rather than an enum, so any number fits Parameters.QueryId.IdType; values
// outside 0–5 reach a handler unchanged, and its switch needs a default.
inline constexpr BUS_QUERY_ID_TYPE BusQueryDeviceID = 0;
inline constexpr BUS_QUERY_ID_TYPE BusQueryHardwareIDs = 1;
inline constexpr BUS_QUERY_ID_TYPE BusQueryCompatibleIDs = 2;
inline constexpr BUS_QUERY_ID_TYPE BusQueryInstanceID = 3;
inline constexpr BUS_QUERY_ID_TYPE BusQueryDeviceSerialNumber = 4;
inline constexpr BUS_QUERY_ID_TYPE BusQueryContainerID = 5;

/// IRP_MN_QUERY_DEVICE_TEXT kinds; the answer is a pool buffer the sender frees.
using DEVICE_TEXT_TYPE = ULONG;
inline constexpr DEVICE_TEXT_TYPE DeviceTextDescription = 0;
inline constexpr DEVICE_TEXT_TYPE DeviceTextLocationInformation = 1;

using DEVICE_RELATION_TYPE = ULONG;
inline constexpr DEVICE_RELATION_TYPE BusRelations = 0;
inline constexpr DEVICE_RELATION_TYPE EjectionRelations = 1;
inline constexpr DEVICE_RELATION_TYPE PowerRelations = 2;
inline constexpr DEVICE_RELATION_TYPE RemovalRelations = 3;
inline constexpr DEVICE_RELATION_TYPE TargetDeviceRelation = 4;

// Value 0 is SystemPowerState, so a zero-filled stack location's Power.Type names a system-state
// request.
enum POWER_STATE_TYPE : ULONG { SystemPowerState = 0, DevicePowerState = 1 };
enum SYSTEM_POWER_STATE : ULONG {
    PowerSystemUnspecified = 0,
    PowerSystemWorking = 1,
    PowerSystemSleeping1 = 2,
    PowerSystemSleeping2 = 3,
    PowerSystemSleeping3 = 4,
    PowerSystemHibernate = 5,
    PowerSystemShutdown = 6
};
// D0 is 1, not 0, so a zero-filled device power field reads as PowerDeviceUnspecified;
// PowerDeviceD3 (4) is the deepest state listed.
enum DEVICE_POWER_STATE : ULONG {
    PowerDeviceUnspecified = 0,
    PowerDeviceD0 = 1,
    PowerDeviceD1 = 2,
    PowerDeviceD2 = 3,
    PowerDeviceD3 = 4
};
// Both members are ULONG enums, so the union is four bytes and either view reads the same stored
// number; Power.Type says which view applies.
union POWER_STATE {
    SYSTEM_POWER_STATE SystemState;
    DEVICE_POWER_STATE DeviceState;
};
enum POWER_ACTION : ULONG {
    PowerActionNone = 0,
    PowerActionSleep = 2,
    PowerActionHibernate = 3,
    PowerActionShutdown = 4
};

}  // namespace tenrec::kernel
