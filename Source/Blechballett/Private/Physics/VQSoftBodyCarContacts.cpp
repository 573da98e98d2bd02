#include "Physics/VQPairCache.h"
#include "Physics/VQSoftBody.h"

// Stand-in until car-to-car contacts land: cars pass through each other.
void FVQSoftBody::CollideWith(FVQSoftBody& Other, FVQPairCache& Cache, float H, float NodeRadius)
{
}
