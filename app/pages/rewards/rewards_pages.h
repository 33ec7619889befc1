#pragma once
// "/dailyCheckIn" and "/superLotto".

namespace RewardsPages {
void registerPages();
}  // namespace RewardsPages
