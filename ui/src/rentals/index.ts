// Free test drives: the rental client, the booking store, the lease poller and the screens.
export { bookingStore, BookingStore } from './bookingStore';
export { bookingPhase } from './bookingPhase';
export { currentBookingFromLeases, mergeLeasedSkerrits, skerritFromBooking } from './leases';
export { rentalClient } from './platformRentals';
export type { RentalAgreement, TestDriveBooking, TestDriveUnit } from './rentalRecords';
export { TestDrivePanel } from './TestDrivePanel';
export { TestDriveStrip } from './TestDriveStrip';
export { useBooking, useHealthPing, useLeasePoller } from './useRentals';
